/*
 * Loads an image from a path or from bytes in memory into a Texture, using OpenImageIO to decode.
 * Both entry points first turn down input that cannot be an image, then open a reader with the
 * same configuration and hand it to one common routine. That routine checks the header against the
 * limits, chooses a texel type and encoding, and only then allocates and decodes. A failure
 * returns false with a message that starts with the image's name, and the caller's texture is
 * replaced only on success.
 */
#include "render/texture_file.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {
namespace {

// Returns a string of its own, unlike strerror, which may reuse a shared buffer.
std::string describeErrno(int code) { return std::generic_category().message(code); }

/// The first line of an OpenImageIO message, or `fallback` when there is none.
std::string firstLine(const std::string &message, const char *fallback) {
  // With no newline, find returns npos and substr keeps the whole message. The loop then strips
  // what a Windows line ending leaves behind.
  std::string line = message.substr(0, message.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line.empty() ? std::string(fallback) : line;
}

// The name is a copy, lowered in place for ASCII letters only, so the locale has no say.
// "scene_linear" and "ACEScg" both count as linear.
bool isLinearName(std::string name) {
  for (char &c : name)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return name.find("linear") != std::string::npos || name == "acescg" || name == "aces2065-1";
}

// Picks the stored type and the type to ask the reader for as a pair. They must agree, because the
// reader writes straight into the texture's memory. On false neither output is set.
bool toTexelType(OIIO::TypeDesc format, TexelType &type, OIIO::TypeDesc &readAs) {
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
  // Types with no texel type of their own are converted to float by the reader, which scales
  // integers so that their maximum becomes 1. Doubles and 32-bit integers lose precision here.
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

// An explicit choice by the caller wins over the file. Under Auto, floating-point files are linear
// whatever their metadata says, and integer files are sRGB unless their colour space name says
// linear.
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
bool readOpened(OIIO::ImageInput &in, TextureColorspace colorspace, Texture &out,
                std::string &error, const std::string &name, const TextureLimits &limits) {
  const OIIO::ImageSpec &spec = in.spec();
  // Rejecting sizes of zero or less here also keeps the casts to unsigned below from turning a
  // negative side into a huge one.
  if (spec.width <= 0 || spec.height <= 0 || spec.depth != 1 || spec.nchannels <= 0) {
    error = name + ": unsupported image layout (" + std::to_string(spec.width) + "x" +
            std::to_string(spec.height) + "x" + std::to_string(spec.depth) + " pixels, " +
            std::to_string(spec.nchannels) + " channels)";
    return false;
  }
  // The product is formed in 64 bits, since 65536 x 65536 already overflows 32. Testing it before
  // allocate means a header alone cannot cause an oversized allocation.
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
  // Three or more channels give the first three; one or two give only the first, so grey with
  // alpha is read as grey.
  const int channels = spec.nchannels >= 3 ? 3 : 1;
  Texture texture;
  if (!texture.allocate(spec.width, spec.height, channels, type, encodingOf(spec, colorspace))) {
    error = name + ": not enough memory for a " + std::to_string(spec.width) + "x" +
            std::to_string(spec.height) + " texture";
    return false;
  }
  // Reads the first subimage at its top mip level. No strides are passed, so the texels are packed
  // without gaps.
  const bool read = in.read_image(0, 0, 0, channels, readAs, texture.data());
  // Some readers (TIFF, JPEG) return what they could decode of a damaged file and report the
  // damage only as an error message.
  if (!read || in.has_error()) {
    error = name + ": truncated or corrupt image file (" +
            firstLine(in.geterror(), "the reader gave no reason") + ")";
    return false;
  }
  out = std::move(texture);
  return true;
}

OIIO::ImageSpec readerConfig() {
  OIIO::ImageSpec config;
  // Colour as stored: alpha is ignored, so it must not be multiplied in.
  config.attribute("oiio:UnassociatedAlpha", 1);
  return config;
}

/// The reader's name for bytes in memory, from their first bytes; null when none matches.
const char *formatHint(const unsigned char *data, std::size_t size) {
  // The length is passed explicitly because some signatures contain a zero byte, where strlen
  // would stop. The size test comes first so that memcmp stays within short input.
  const auto starts = [&](const char *magic, std::size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
  };
  if (starts("\x89PNG", 4))
    return "memory.png";
  if (starts("\x76\x2f\x31\x01", 4))
    return "memory.exr";
  // TIFF has four signatures: II or MM for the byte order, and * for the classic format or + for
  // BigTIFF.
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
    return "memory.tif";
  if (starts("\xFF\xD8\xFF", 3))
    return "memory.jpg";
  return nullptr;
}

} // namespace

bool readTextureFile(const std::string &path, TextureColorspace colorspace, Texture &out,
                     std::string &error, const TextureLimits &limits) {
  // The file is opened here just to examine it and to get a precise system error. O_NONBLOCK keeps
  // a named pipe with no writer from blocking the call.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": cannot open: " + describeErrno(errno);
    return false;
  }
  struct stat info {};
  const bool statted = fstat(fd, &info) == 0;
  // Saved at once because close may overwrite errno.
  const int statError = errno;
  close(fd);
  if (!statted) {
    error = path + ": cannot open: " + describeErrno(statError);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = path + ": is a directory, not an image file";
    return false;
  }
  // Devices, sockets and pipes end here. A symbolic link to a regular file passes, since open has
  // already followed it.
  if (!S_ISREG(info.st_mode)) {
    error = path + ": is not a regular file";
    return false;
  }
  if (info.st_size == 0) {
    error = path + ": empty file, not an image";
    return false;
  }
  const OIIO::ImageSpec config = readerConfig();
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    error = path + ": cannot read as an image: " +
            firstLine(OIIO::geterror(), "no reader recognises it");
    return false;
  }
  return readOpened(*in, colorspace, out, error, path, limits);
}

bool decodeTexture(const unsigned char *data, std::size_t size, TextureColorspace colorspace,
                   Texture &out, std::string &error, const std::string &nameForErrors,
                   const TextureLimits &limits) {
  if (data == nullptr || size == 0) {
    error = nameForErrors + ": empty, not an image";
    return false;
  }
  // The hint's extension selects the reader; the bytes themselves come through the proxy set
  // below, not from a file of that name.
  const char *hint = formatHint(data, size);
  if (hint == nullptr) {
    error = nameForErrors + ": not a PNG, OpenEXR, TIFF or JPEG image";
    return false;
  }
  // The reader uses this object while decoding, so it is declared before the input and is
  // therefore destroyed after it.
  OIIO::Filesystem::IOMemReader memory(data, size);
  OIIO::Filesystem::IOProxy *proxy = &memory;
  OIIO::ImageSpec config = readerConfig();
  // The attribute's value is itself a pointer, so the address of proxy is passed and the pointer
  // is copied from there.
  config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(hint, &config);
  if (!in) {
    error = nameForErrors + ": cannot read as an image: " +
            firstLine(OIIO::geterror(), "no reader recognises it");
    return false;
  }
  return readOpened(*in, colorspace, out, error, nameForErrors, limits);
}

} // namespace render
