// SPDX-License-Identifier: Apache-2.0
#include "imagefile/texture_file.h"

#include "imagefile/channel_choice.h"
#include "imagefile/image_reader.h"
#include "text/errno_text.h"
#include "text/quoting.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imagefile {
namespace {

bool isLinearFileFormat(const ImageFileInfo &info) { return info.floatingPoint; }

image::TexelEncoding encodingOf(const ImageFileInfo &info, image::TextureColorspace colorspace) {
  switch (colorspace) {
  case image::TextureColorspace::Srgb:
    return image::TexelEncoding::Srgb;
  case image::TextureColorspace::Linear:
    return image::TexelEncoding::Linear;
  case image::TextureColorspace::Auto:
    break;
  }
  return isLinearFileFormat(info) || info.taggedLinear ? image::TexelEncoding::Linear
                                                       : image::TexelEncoding::Srgb;
}

/// Reads the header and checks it: the channels of `layer` chosen, against `limits`, and the
/// reader's buffers against their bound; everything checked before pixel memory is allocated.
bool readCheckedHeader(const ByteSource &source, const std::string &name,
                       const TextureLimits &limits, const std::string &layer,
                       std::unique_ptr<ImageReader> &reader, ImageFileInfo &info,
                       std::string &error) {
  reader = makeImageReader(source);
  if (!reader) {
    error = name + ": cannot read as an image: not a PNG, OpenEXR, TIFF, JPEG or DPX file";
    return false;
  }
  reader->setLayer(layer);
  std::string why;
  if (!reader->readInfo(info, why)) {
    error = name + ": " + text::escaped(why);
    return false;
  }
  // Formats whose channels the format itself names (PNG, TIFF, JPEG) have one choice, which their
  // readers make; a layer asked of them is refused here, as for an OpenEXR file without it.
  ChannelChoice choice;
  if (!chooseChannels(info.channels, layer, choice, why)) {
    error = name + ": " + text::escaped(why);
    return false;
  }
  if (info.width > limits.maxSide || info.height > limits.maxSide ||
      static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) >
          limits.maxPixels) {
    error = name + ": image is " + std::to_string(info.width) + "x" + std::to_string(info.height) +
            " pixels, over the limit of " + std::to_string(limits.maxSide) + " per side and " +
            std::to_string(limits.maxPixels) + " in all";
    return false;
  }
  if (!info.tooShort.empty()) {
    error = name + ": " + info.tooShort;
    return false;
  }
  const std::uint64_t textureBytes =
      static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) *
      static_cast<std::uint64_t>(info.readChannels) * image::Texture::bytesPerValue(info.type);
  const std::uint64_t bufferLimit = std::max(2 * textureBytes, limits.minBufferBytes);
  if (info.bufferBytes > bufferLimit) {
    error = name + ": decoding its " + std::to_string(info.width) + "x" +
            std::to_string(info.height) + " pixels in " + info.layout + " needs " +
            std::to_string(info.bufferBytes) + " bytes of buffers, over the limit of " +
            std::to_string(bufferLimit) + " (twice the texture, or " +
            std::to_string(limits.minBufferBytes) + ")";
    return false;
  }
  if (info.displayWidth > limits.maxSide || info.displayHeight > limits.maxSide) {
    error = name + ": its frame (display window) is " + std::to_string(info.displayWidth) + "x" +
            std::to_string(info.displayHeight) + " pixels, over the limit of " +
            std::to_string(limits.maxSide) + " per side";
    return false;
  }
  return true;
}

/// Reads the header, checks it (readCheckedHeader), then decodes into a fresh texture.
bool readFrom(const ByteSource &source, image::TextureColorspace colorspace, image::Texture &out,
              std::string &error, const std::string &name, const TextureLimits &limits,
              ImageMetadata *metadata = nullptr, bool withAlpha = false,
              const std::string &layer = {}) {
  std::unique_ptr<ImageReader> reader;
  ImageFileInfo info;
  if (!readCheckedHeader(source, name, limits, layer, reader, info, error))
    return false;
  std::string why;
  image::Texture texture;
  if (!texture.allocate(info.width, info.height, info.readChannels, info.type,
                        encodingOf(info, colorspace))) {
    error = name + ": not enough memory for a " + std::to_string(info.width) + "x" +
            std::to_string(info.height) + " texture";
    return false;
  }
  std::shared_ptr<image::Texture> alpha;
  if (withAlpha && info.alpha) {
    alpha = std::make_shared<image::Texture>();
    if (!alpha->allocate(info.width, info.height, 1, info.type, image::TexelEncoding::Linear)) {
      error = name + ": not enough memory for the alpha of a " + std::to_string(info.width) + "x" +
              std::to_string(info.height) + " texture";
      return false;
    }
  }
  if (!reader->readPixels(texture.data(), alpha ? alpha->data() : nullptr, why)) {
    error = name + ": " + text::escaped(why);
    return false;
  }
  texture.setAlpha(std::move(alpha), info.alphaPremultiplied);
  if (info.displayWidth > 0 && info.displayHeight > 0)
    texture.setDisplayWindow(info.displayX, info.displayY, info.displayWidth, info.displayHeight);
  if (metadata != nullptr)
    *metadata = std::move(info.metadata);
  out = std::move(texture);
  return true;
}

/// Opens `path` for reading as an image file: a regular file that is not empty. Returns the
/// descriptor (and the file's size in `bytes`), or -1 with `error`.
int openImageFile(const std::string &path, std::uint64_t &bytes, std::string &error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": cannot open: " + text::describeErrno(errno);
    return -1;
  }
  struct stat info {};
  const bool statted = fstat(fd, &info) == 0;
  const int statError = errno;
  std::string refused;
  if (!statted)
    refused = "cannot open: " + text::describeErrno(statError);
  else if (S_ISDIR(info.st_mode))
    refused = "is a directory, not an image file";
  else if (!S_ISREG(info.st_mode))
    refused = "is not a regular file";
  else if (info.st_size == 0)
    refused = "empty file, not an image";
  if (!refused.empty()) {
    close(fd);
    error = path + ": " + refused;
    return -1;
  }
  bytes = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

} // namespace

bool readTextureFile(const std::string &path, image::TextureColorspace colorspace,
                     image::Texture &out, std::string &error, const TextureLimits &limits,
                     ImageMetadata *metadata, bool withAlpha, const std::string &layer) {
  std::uint64_t bytes = 0;
  const int fd = openImageFile(path, bytes, error);
  if (fd < 0)
    return false;
  const ByteSource source = ByteSource::file(fd, bytes);
  const bool read =
      readFrom(source, colorspace, out, error, path, limits, metadata, withAlpha, layer);
  close(fd);
  return read;
}

bool readImageFileSize(const std::string &path, ImageFileSize &size, std::string &error,
                       const TextureLimits &limits, const std::string &layer) {
  std::uint64_t bytes = 0;
  const int fd = openImageFile(path, bytes, error);
  if (fd < 0)
    return false;
  bool read = false;
  {
    const ByteSource source = ByteSource::file(fd, bytes);
    std::unique_ptr<ImageReader> reader;
    ImageFileInfo info;
    if (readCheckedHeader(source, path, limits, layer, reader, info, error)) {
      size.width = info.width;
      size.height = info.height;
      const bool framed = info.displayWidth > 0 && info.displayHeight > 0;
      size.displayWidth = framed ? info.displayWidth : info.width;
      size.displayHeight = framed ? info.displayHeight : info.height;
      read = true;
    }
  }
  close(fd);
  return read;
}

bool decodeTexture(const unsigned char *data, std::size_t size, image::TextureColorspace colorspace,
                   image::Texture &out, std::string &error, const std::string &nameForErrors,
                   const TextureLimits &limits, const std::string &layer) {
  if (data == nullptr || size == 0) {
    error = nameForErrors + ": empty, not an image";
    return false;
  }
  const ByteSource source = ByteSource::memory(data, size);
  if (!makeImageReader(source)) {
    error = nameForErrors + ": not a PNG, OpenEXR, TIFF, JPEG or DPX image";
    return false;
  }
  return readFrom(source, colorspace, out, error, nameForErrors, limits, nullptr, false, layer);
}

} // namespace imagefile
