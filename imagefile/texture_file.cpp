// SPDX-License-Identifier: Apache-2.0
#include "imagefile/texture_file.h"

#include "colour/texture_decoding.h"
#include "image/parallel_for.h"
#include "imagefile/channel_choice.h"
#include "imagefile/image_reader.h"
#include "text/errno_text.h"
#include "text/quoting.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imagefile {
namespace {

/// The texture's colour converted to scene-linear float RGB by `processor`, once per texel, on
/// all cores; its display window and alpha kept. Premultiplied colour is divided by alpha
/// before and multiplied after, so that the conversion sees the colour itself.
bool convertedTexture(const image::Texture &texture, const colour::ColourProcessor &processor,
                      image::Texture &out) {
  // The float image the converted texels are built in. Failing to get its memory is the one way
  // this function returns false, which is why readFrom reports a false as a lack of memory.
  image::Image rgb;
  try {
    rgb.resize(texture.width(), texture.height());
  } catch (const std::bad_alloc &) {
    return false;
  } catch (const std::length_error &) {
    return false;
  }
  // Null unless the colour is premultiplied and there is an alpha. With null, the first pass takes
  // a as 1 and copies the colour as it is, and the second pass is skipped.
  const image::Texture *alpha = texture.premultiplied() ? texture.alpha() : nullptr;
  const int w = texture.width();
  // Runs `body` once per texel with its coordinates and its three floats, rows in parallel. A body
  // may write its own texel but no shared state.
  const auto each = [&](const auto &body) {
    image::parallelFor(texture.height(), 0, [&](int y) {
      for (int x = 0; x < w; ++x)
        body(x, y, rgb.at(x, y));
    });
  };
  each([&](int x, int y, float *p) {
    const float a = alpha != nullptr ? alpha->linearValue(x, y, 0) : 1.0f;
    for (int c = 0; c < 3; ++c) {
      const float v = texture.linearValue(x, y, c);
      // Alpha of 0 or below leaves the colour undivided, which avoids a division by zero and keeps
      // colour stored where nothing is covered. Stored 0.25 at alpha 0.5 goes to the processor as
      // 0.5; if that comes back as 0.3, the second pass stores 0.15.
      p[c] = a > 0.0f && a != 1.0f ? static_cast<float>(static_cast<double>(v) / a) : v;
    }
  });
  // Three floats make a texel, so the count passed is a third of the array's length: 12 floats for
  // a 2x2 image are 4 texels.
  processor.apply(rgb.rgb.data(), rgb.rgb.size() / 3u, 3, 0);
  if (alpha != nullptr)
    each([&](int x, int y, float *p) {
      const float a = alpha->linearValue(x, y, 0);
      // The same test as in the division, so that exactly the texels divided there are multiplied
      // back here.
      if (a > 0.0f && a != 1.0f)
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<float>(static_cast<double>(p[c]) * a);
    });
  // The new texture knows nothing but its colour, so the window, the data origin and the alpha
  // have to be carried over from the source.
  image::Texture converted = image::Texture::fromImage(std::move(rgb));
  converted.setDisplayWindow(texture.displayX(), texture.displayY(), texture.displayWidth(),
                             texture.displayHeight());
  converted.setDataOrigin(texture.dataX(), texture.dataY());
  converted.setAlpha(texture.sharedAlpha(), texture.premultiplied());
  // Assigned last, since readFrom passes one texture as both source and destination: nothing may
  // be read from `texture` after this.
  out = std::move(converted);
  return true;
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
  // Only whether the choice succeeds matters here; `choice` itself is dropped.
  if (!chooseChannels(info.channels, layer, choice, why)) {
    error = name + ": " + text::escaped(why);
    return false;
  }
  // The sides are tested first, then the product in 64 bits, so a larger maxSide cannot overflow
  // int. With the defaults 16384x16384 is exactly 2^28 and passes, while 32768x32768 has sides
  // within bounds but 2^30 pixels and is refused.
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
  // The bytes the colour texels will take, without alpha. For 1000x1000 8-bit RGB that is
  // 3,000,000, and twice it is below the default 64 MiB, so 67,108,864 is the bound; for 4000x4000
  // float RGB it is 192,000,000 and the bound 384,000,000.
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
  // The frame can be far larger than the stored pixels, so it needs its own test. It is held to
  // maxSide per side, not to maxPixels.
  if (info.displayWidth > limits.maxSide || info.displayHeight > limits.maxSide) {
    error = name + ": its frame (display window) is " + std::to_string(info.displayWidth) + "x" +
            std::to_string(info.displayHeight) + " pixels, over the limit of " +
            std::to_string(limits.maxSide) + " per side";
    return false;
  }
  return true;
}

/// Reads the header, checks it (readCheckedHeader), then decodes into a fresh texture.
bool readFrom(const ByteSource &source, const image::TextureColorspace &colorspace,
              image::Texture &out, std::string &error, const std::string &name,
              const TextureLimits &limits, ImageMetadata *metadata = nullptr,
              bool withAlpha = false, const std::string &layer = {},
              image::Texture *recycle = nullptr) {
  std::unique_ptr<ImageReader> reader;
  ImageFileInfo info;
  if (!readCheckedHeader(source, name, limits, layer, reader, info, error))
    return false;
  std::string why;
  colour::TextureDecoding decoding;
  const colour::FileColour fileColour{info.floatingPoint, info.taggedLinear, info.namedColourSpace,
                                      info.taggedSrgb};
  // Settled before any texel memory is taken, so a colour space that cannot be decoded fails
  // early; the texture's encoding below also depends on it.
  if (!colour::textureDecoding(colour::currentContext(), colorspace.name, fileColour, decoding,
                               why)) {
    error = name + ": " + why;
    return false;
  }
  image::Texture texture;
  // Takes over the old texture's storage and leaves an empty texture behind. From here a failure
  // has already emptied `recycle`, and `out` too when both are the same object.
  if (recycle != nullptr) {
    texture = std::move(*recycle);
    *recycle = image::Texture();
  }
  // Texels are marked sRGB only for a plain sRGB curve. For Convert they are marked linear, so
  // that the processor gets the file's own values with no curve applied first.
  if (!texture.allocate(info.width, info.height, info.readChannels, info.type,
                        decoding.kind == colour::TextureDecoding::Kind::SrgbCurve
                            ? image::TexelEncoding::Srgb
                            : image::TexelEncoding::Linear)) {
    error = name + ": not enough memory for a " + std::to_string(info.width) + "x" +
            std::to_string(info.height) + " texture";
    return false;
  }
  // Stays null unless alpha was asked for and the file has one; readPixels is then given a null
  // alpha pointer.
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
  // Has to come before the conversion, which looks at the alpha and the premultiplied flag to
  // decide whether to divide.
  texture.setAlpha(std::move(alpha), info.alphaPremultiplied);
  if (info.displayWidth > 0 && info.displayHeight > 0)
    texture.setDisplayWindow(info.displayX, info.displayY, info.displayWidth, info.displayHeight);
  texture.setDataOrigin(info.dataX, info.dataY);
  // Replaces the texture by its float version, so while it runs both are in memory.
  if (decoding.kind == colour::TextureDecoding::Kind::Convert &&
      !convertedTexture(texture, *decoding.toSceneLinear, texture)) {
    error = name + ": not enough memory for the " + std::to_string(info.width) + "x" +
            std::to_string(info.height) + " float texture its colour space needs";
    return false;
  }
  // Recorded after decoding and conversion have succeeded, so a file that fails leaves no entry.
  colour::currentContext().record("texture " + name + ": " + decoding.describe());
  if (metadata != nullptr)
    *metadata = std::move(info.metadata);
  // `out` and `metadata` are filled at the very end, which keeps them as they were on the earlier
  // returns, except where `recycle` is `out`.
  out = std::move(texture);
  return true;
}

/// Opens `path` for reading as an image file: a regular file that is not empty. Returns the
/// descriptor (and the file's size in `bytes`), or -1 with `error`.
int openImageFile(const std::string &path, std::uint64_t &bytes, std::string &error) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait forever, before the check
  // below could refuse it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": cannot open: " + text::describeErrno(errno);
    return -1;
  }
  struct stat info {};
  const bool statted = fstat(fd, &info) == 0;
  // Kept at once, because the string work that follows may change errno.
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
  // The refusals meet here so that the descriptor is closed in one place; on success the caller
  // owns it.
  if (!refused.empty()) {
    close(fd);
    error = path + ": " + refused;
    return -1;
  }
  bytes = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

} // namespace

bool readTextureFile(const std::string &path, const image::TextureColorspace &colorspace,
                     image::Texture &out, std::string &error, const TextureLimits &limits,
                     ImageMetadata *metadata, bool withAlpha, const std::string &layer,
                     image::Texture *recycle) {
  std::uint64_t bytes = 0;
  const int fd = openImageFile(path, bytes, error);
  if (fd < 0)
    return false;
  const ByteSource source = ByteSource::file(fd, bytes);
  // The reader lives inside readFrom and is gone when it returns, so the descriptor is closed
  // after its last use, whether reading succeeded or not.
  const bool read =
      readFrom(source, colorspace, out, error, path, limits, metadata, withAlpha, layer, recycle);
  close(fd);
  return read;
}

bool readImageFileSize(const std::string &path, ImageFileSize &size, std::string &error,
                       const TextureLimits &limits, const std::string &layer) {
  std::uint64_t bytes = 0;
  const int fd = openImageFile(path, bytes, error);
  if (fd < 0)
    return false;
  // The block below ends the reader's and the source's lives before the descriptor they read from
  // is closed.
  bool read = false;
  {
    const ByteSource source = ByteSource::file(fd, bytes);
    std::unique_ptr<ImageReader> reader;
    ImageFileInfo info;
    if (readCheckedHeader(source, path, limits, layer, reader, info, error)) {
      size.width = info.width;
      size.height = info.height;
      // Both window sides must be positive to count as a frame. A 1920x1080 file without one
      // reports 1920x1080 for both sizes.
      const bool framed = info.displayWidth > 0 && info.displayHeight > 0;
      size.displayWidth = framed ? info.displayWidth : info.width;
      size.displayHeight = framed ? info.displayHeight : info.height;
      read = true;
    }
  }
  close(fd);
  return read;
}

bool decodeTexture(const unsigned char *data, std::size_t size,
                   const image::TextureColorspace &colorspace, image::Texture &out,
                   std::string &error, const std::string &nameForErrors,
                   const TextureLimits &limits, const std::string &layer) {
  if (data == nullptr || size == 0) {
    error = nameForErrors + ": empty, not an image";
    return false;
  }
  const ByteSource source = ByteSource::memory(data, size);
  // This reader is a probe for the format, dropped at once to give a shorter message; readFrom
  // makes its own.
  if (!makeImageReader(source)) {
    error = nameForErrors + ": not a PNG, OpenEXR, TIFF, JPEG or DPX image";
    return false;
  }
  // Passes no metadata and no alpha request, so a file's alpha is not kept.
  return readFrom(source, colorspace, out, error, nameForErrors, limits, nullptr, false, layer);
}

} // namespace imagefile
