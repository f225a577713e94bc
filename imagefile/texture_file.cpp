// SPDX-License-Identifier: Apache-2.0
#include "imagefile/texture_file.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {
namespace {

std::string describeErrno(int code) { return std::generic_category().message(code); }

/// The first line of an OpenImageIO message, or `fallback` when there is none.
std::string firstLine(const std::string &message, const char *fallback) {
  std::string line = message.substr(0, message.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line.empty() ? std::string(fallback) : line;
}

bool isLinearName(std::string name) {
  for (char &c : name)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return name.find("linear") != std::string::npos || name == "acescg" || name == "aces2065-1";
}

bool toTexelType(const OIIO::TypeDesc &format, TexelType &type, OIIO::TypeDesc &readAs) {
  switch (format.basetype) {
  case OIIO::TypeDesc::UINT8:
    type = TexelType::UInt8;
    readAs = OIIO::TypeDesc::UINT8;
    return true;
  case OIIO::TypeDesc::UINT16:
    type = TexelType::UInt16;
    readAs = OIIO::TypeDesc::UINT16;
    return true;
  case OIIO::TypeDesc::HALF:
    type = TexelType::Half;
    readAs = OIIO::TypeDesc::HALF;
    return true;
  case OIIO::TypeDesc::FLOAT:
  case OIIO::TypeDesc::DOUBLE:
  case OIIO::TypeDesc::INT8:
  case OIIO::TypeDesc::INT16:
  case OIIO::TypeDesc::UINT32:
  case OIIO::TypeDesc::INT32:
    type = TexelType::Float;
    readAs = OIIO::TypeDesc::FLOAT;
    return true;
  default:
    return false;
  }
}

TexelEncoding encodingOf(const OIIO::ImageSpec &spec, TextureColorspace colorspace) {
  switch (colorspace) {
  case TextureColorspace::Srgb:
    return TexelEncoding::Srgb;
  case TextureColorspace::Linear:
    return TexelEncoding::Linear;
  case TextureColorspace::Auto:
    break;
  }
  const auto base = spec.format.basetype;
  if (base == OIIO::TypeDesc::HALF || base == OIIO::TypeDesc::FLOAT ||
      base == OIIO::TypeDesc::DOUBLE)
    return TexelEncoding::Linear;
  return isLinearName(spec.get_string_attribute("oiio:ColorSpace")) ? TexelEncoding::Linear
                                                                    : TexelEncoding::Srgb;
}

/// Reads the pixels of an opened input after checking its header against `limits`.
/// The pixel aspect ratio and the attributes of `spec` that do not describe the pixel layout.
ImageMetadata metadataOf(const OIIO::ImageSpec &spec) {
  ImageMetadata m;
  const float aspect = spec.get_float_attribute("PixelAspectRatio", 1.0f);
  if (aspect > 0.0f && std::isfinite(aspect))
    m.pixelAspect = aspect;
  for (const OIIO::ParamValue &p : spec.extra_attribs) {
    const std::string name = p.name().string();
    if (describesLayout(name) || p.type().basetype == OIIO::TypeDesc::PTR)
      continue;
    ImageMetadata::Attribute a;
    a.name = name;
    a.type = p.type().c_str();
    if (p.type() == OIIO::TypeDesc::STRING)
      a.value = p.get_string();
    else
      a.value.assign(static_cast<const char *>(p.data()), p.datasize());
    m.attributes.push_back(std::move(a));
  }
  return m;
}

bool readOpened(OIIO::ImageInput &in, TextureColorspace colorspace, Texture &out,
                std::string &error, const std::string &name, const TextureLimits &limits,
                ImageMetadata *metadata = nullptr) {
  const OIIO::ImageSpec &spec = in.spec();
  if (spec.width <= 0 || spec.height <= 0 || spec.depth != 1 || spec.nchannels <= 0) {
    error = name + ": unsupported image layout (" + std::to_string(spec.width) + "x" +
            std::to_string(spec.height) + "x" + std::to_string(spec.depth) + " pixels, " +
            std::to_string(spec.nchannels) + " channels)";
    return false;
  }
  if (spec.width > limits.maxSide || spec.height > limits.maxSide ||
      static_cast<std::uint64_t>(spec.width) * static_cast<std::uint64_t>(spec.height) >
          limits.maxPixels) {
    error = name + ": image is " + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
            " pixels, over the limit of " + std::to_string(limits.maxSide) + " per side and " +
            std::to_string(limits.maxPixels) + " in all";
    return false;
  }
  TexelType type;
  OIIO::TypeDesc readAs;
  if (!toTexelType(spec.format, type, readAs)) {
    error = name + ": unsupported sample type " + spec.format.c_str();
    return false;
  }
  const int channels = spec.nchannels >= 3 ? 3 : 1;
  Texture texture;
  if (!texture.allocate(spec.width, spec.height, channels, type, encodingOf(spec, colorspace))) {
    error = name + ": not enough memory for a " + std::to_string(spec.width) + "x" +
            std::to_string(spec.height) + " texture";
    return false;
  }
  const bool read = in.read_image(0, 0, 0, channels, readAs, texture.data());
  // Some readers (TIFF, JPEG) return what they could decode of a damaged file and report the
  // damage only as an error message.
  if (!read || in.has_error()) {
    error = name + ": truncated or corrupt image file (" +
            firstLine(in.geterror(), "the reader gave no reason") + ")";
    return false;
  }
  if (metadata != nullptr)
    *metadata = metadataOf(spec);
  out = std::move(texture);
  return true;
}

OIIO::ImageSpec readerConfig() {
  OIIO::ImageSpec config;
  // Colour as stored: alpha is ignored, so it must not be multiplied in.
  config.attribute("oiio:UnassociatedAlpha", 1);
  return config;
}

/// libpng allocates a metadata chunk's declared length (up to 2 GiB) before reading its data, so
/// a PNG of a few bytes could make it allocate gigabytes. Before OpenImageIO sees a PNG, its chunk
/// lengths are walked: none may run past the end of the file, which bounds every such allocation
/// by the file's own size, and the chunks must reach IEND (libpng's failed reads past the end leak
/// memory inside OpenImageIO 2.4's PNG reader). `readAt(offset, buffer, n)` reads n bytes at
/// offset (false if it cannot). False, with `why`, for a chunk that overruns or a missing IEND.
template <class ReadAt> bool pngChunksFit(std::uint64_t size, ReadAt readAt, std::string &why) {
  std::uint64_t at = 8;
  while (at + 8 <= size) {
    unsigned char head[8];
    if (!readAt(at, head, sizeof head))
      return true; // the reader will report it
    const std::uint64_t length = (std::uint64_t{head[0]} << 24) | (std::uint64_t{head[1]} << 16) |
                                 (std::uint64_t{head[2]} << 8) | head[3];
    if (length > size - at - 8) {
      why = "truncated PNG file (chunk \"" +
            std::string(reinterpret_cast<const char *>(head + 4), 4) + "\" declares " +
            std::to_string(length) + " bytes, " + std::to_string(size - at - 8) + " remain)";
      for (char &c : why)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
          c = '?';
      return false;
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0)
      return true;
    at += 12 + length; // length, type, data, CRC
  }
  why = "truncated PNG file (it ends before its IEND chunk)";
  return false;
}

/// The same for OpenEXR, whose library allocates an attribute's declared size (up to 2 GiB)
/// before reading it: the header attributes (every part's, in a multi-part file) are walked, and
/// none may declare more bytes than follow it in the file.
template <class ReadAt> bool exrHeadersFit(std::uint64_t size, ReadAt readAt, std::string &why) {
  unsigned char version[4];
  if (size < 8 || !readAt(4, version, 4))
    return true;
  const bool multipart = (version[1] & 0x10) != 0;
  std::uint64_t at = 8;
  const auto readString = [&](std::string &out) {
    out.clear();
    for (int i = 0; i < 256 && at < size; ++i) {
      unsigned char c;
      if (!readAt(at++, &c, 1))
        return false;
      if (c == 0)
        return true;
      out += static_cast<char>(c >= 32 && c <= 126 ? c : '?');
    }
    return false; // over-long or cut off: the library will report it
  };
  for (bool firstOfHeader = true;;) {
    std::string name, type;
    if (!readString(name))
      return true;
    if (name.empty()) {
      // The end of a header; in a multi-part file an empty header ends the list.
      if (!multipart || firstOfHeader)
        return true;
      firstOfHeader = true;
      continue;
    }
    firstOfHeader = false;
    unsigned char length[4];
    if (!readString(type) || at + 4 > size || !readAt(at, length, 4))
      return true;
    at += 4;
    const std::uint64_t declared = std::uint64_t{length[0]} | (std::uint64_t{length[1]} << 8) |
                                   (std::uint64_t{length[2]} << 16) |
                                   (std::uint64_t{length[3]} << 24);
    if (declared > size - at) {
      why = "truncated or corrupt OpenEXR header (attribute \"" + name + "\" declares " +
            std::to_string(declared) + " bytes, " + std::to_string(size - at) + " remain)";
      return false;
    }
    at += declared;
  }
}

bool isExr(const unsigned char *head, std::size_t size) {
  return size >= 4 && std::memcmp(head, "\x76\x2f\x31\x01", 4) == 0;
}

bool isPng(const unsigned char *head, std::size_t size) {
  return size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
}

/// The reader's name for bytes in memory, from their first bytes; null when none matches.
const char *formatHint(const unsigned char *data, std::size_t size) {
  struct Magic {
    unsigned char bytes[4];
    std::size_t length;
    const char *hint;
  };
  static const Magic kMagic[] = {
      {{0x89, 'P', 'N', 'G'}, 4, "memory.png"}, {{0x76, 0x2f, 0x31, 0x01}, 4, "memory.exr"},
      {{'I', 'I', '*', 0}, 4, "memory.tif"},    {{'M', 'M', 0, '*'}, 4, "memory.tif"},
      {{'I', 'I', '+', 0}, 4, "memory.tif"}, // BigTIFF
      {{'M', 'M', 0, '+'}, 4, "memory.tif"},    {{0xFF, 0xD8, 0xFF, 0}, 3, "memory.jpg"},
  };
  for (const Magic &m : kMagic)
    if (size >= m.length && std::memcmp(data, m.bytes, m.length) == 0)
      return m.hint;
  return nullptr;
}

} // namespace

bool readTextureFile(const std::string &path, TextureColorspace colorspace, Texture &out,
                     std::string &error, const TextureLimits &limits, ImageMetadata *metadata) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": cannot open: " + describeErrno(errno);
    return false;
  }
  struct stat info {};
  const bool statted = fstat(fd, &info) == 0;
  const int statError = errno;
  std::string refused;
  if (!statted)
    refused = "cannot open: " + describeErrno(statError);
  else if (S_ISDIR(info.st_mode))
    refused = "is a directory, not an image file";
  else if (!S_ISREG(info.st_mode))
    refused = "is not a regular file";
  else if (info.st_size == 0)
    refused = "empty file, not an image";
  if (!refused.empty()) {
    close(fd);
    error = path + ": " + refused;
    return false;
  }
  unsigned char head[8] = {};
  const bool gotHead = pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  const auto readAt = [fd](std::uint64_t offset, unsigned char *buffer, std::size_t n) {
    return pread(fd, buffer, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
  };
  const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);
  std::string why;
  const bool fits = !gotHead || (isPng(head, sizeof head)   ? pngChunksFit(fileSize, readAt, why)
                                 : isExr(head, sizeof head) ? exrHeadersFit(fileSize, readAt, why)
                                                            : true);
  close(fd);
  if (!fits) {
    error = path + ": " + why;
    return false;
  }
  const OIIO::ImageSpec config = readerConfig();
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    error = path +
            ": cannot read as an image: " + firstLine(OIIO::geterror(), "no reader recognises it");
    return false;
  }
  return readOpened(*in, colorspace, out, error, path, limits, metadata);
}

bool decodeTexture(const unsigned char *data, std::size_t size, TextureColorspace colorspace,
                   Texture &out, std::string &error, const std::string &nameForErrors,
                   const TextureLimits &limits) {
  if (data == nullptr || size == 0) {
    error = nameForErrors + ": empty, not an image";
    return false;
  }
  const char *hint = formatHint(data, size);
  if (hint == nullptr) {
    error = nameForErrors + ": not a PNG, OpenEXR, TIFF or JPEG image";
    return false;
  }
  const auto readAt = [data, size](std::uint64_t offset, unsigned char *buffer, std::size_t n) {
    if (offset > size || n > size - offset)
      return false;
    std::memcpy(buffer, data + offset, n);
    return true;
  };
  std::string why;
  if ((isPng(data, size) && !pngChunksFit(size, readAt, why)) ||
      (isExr(data, size) && !exrHeadersFit(size, readAt, why))) {
    error = nameForErrors + ": " + why;
    return false;
  }
  OIIO::Filesystem::IOMemReader memory(data, size);
  OIIO::Filesystem::IOProxy *proxy = &memory;
  OIIO::ImageSpec config = readerConfig();
  config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(hint, &config);
  if (!in) {
    error = nameForErrors +
            ": cannot read as an image: " + firstLine(OIIO::geterror(), "no reader recognises it");
    return false;
  }
  return readOpened(*in, colorspace, out, error, nameForErrors, limits);
}

} // namespace render
