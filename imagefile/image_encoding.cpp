// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_encoding.h"

#include "image/colour.h"
#include "image/parallel_for.h"
#include "imagefile/png_writer.h"

#include <Imath/half.h>
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

namespace render {
namespace {

/// Converts every value of `image` with `convert` into `codes`, rows split among threads.
template <class T, class Convert>
void convertAll(const Image &image, int threads, std::vector<T> &codes, Convert convert) {
  codes.resize(image.rgb.size());
  const int rowsPerBlock = 16;
  const int blocks = (image.height + rowsPerBlock - 1) / rowsPerBlock;
  const std::size_t rowValues = static_cast<std::size_t>(image.width) * 3u;
  parallelFor(blocks, threads, [&](int b) {
    const std::size_t begin = rowValues * static_cast<std::size_t>(b) * rowsPerBlock;
    const std::size_t end =
        std::min(image.rgb.size(), begin + rowValues * static_cast<std::size_t>(rowsPerBlock));
    for (std::size_t i = begin; i < end; ++i)
      codes[i] = convert(image.rgb[i]);
  });
}

OIIO::TypeDesc typeOf(OutputDepth depth) {
  switch (depth) {
  case OutputDepth::UInt8:
    return OIIO::TypeDesc::UINT8;
  case OutputDepth::UInt16:
    return OIIO::TypeDesc::UINT16;
  case OutputDepth::Half:
    return OIIO::TypeDesc::HALF;
  case OutputDepth::Float:
    break;
  }
  return OIIO::TypeDesc::FLOAT;
}

const char *extensionOf(FileFormat format) {
  switch (format) {
  case FileFormat::Png:
    return "memory.png";
  case FileFormat::Exr:
    return "memory.exr";
  case FileFormat::Tiff:
    return "memory.tif";
  case FileFormat::Jpeg:
    break;
  }
  return "memory.jpg";
}

std::string firstLine(const std::string &message) {
  const std::string line = message.substr(0, message.find('\n'));
  return line.empty() ? std::string("the writer gave no reason") : line;
}

/// The named tags OpenImageIO's TIFF writer writes from string attributes.
bool isTiffTag(const std::string &name) {
  for (const char *tag :
       {"ImageDescription", "Artist", "DateTime", "Copyright", "DocumentName", "HostComputer"})
    if (name == tag)
      return true;
  return false;
}

/// Puts `metadata` into `spec` as `format` holds it (see encodeImage).
void addMetadata(OIIO::ImageSpec &spec, FileFormat format, const ImageMetadata &metadata) {
  if (format == FileFormat::Jpeg)
    return;
  if (metadata.pixelAspect != 1.0)
    spec.attribute("PixelAspectRatio", static_cast<float>(metadata.pixelAspect));
  std::string described;
  for (const ImageMetadata::Attribute &a : metadata.attributes) {
    const bool text = a.type == "string";
    if (format == FileFormat::Tiff && !isTiffTag(a.name)) {
      if (text)
        described += (described.empty() ? "" : "\n") + a.name + ": " + a.value;
      continue;
    }
    if (text) {
      spec.attribute(a.name, a.value);
      continue;
    }
    const OIIO::TypeDesc type(a.type.c_str());
    if (type.basetype != OIIO::TypeDesc::UNKNOWN && type.basetype != OIIO::TypeDesc::STRING &&
        type.basetype != OIIO::TypeDesc::PTR && type.size() == a.value.size())
      spec.attribute(a.name, type, a.value.data());
  }
  if (!described.empty()) {
    const std::string given = spec.get_string_attribute("ImageDescription");
    spec.attribute("ImageDescription", given.empty() ? described : given + "\n" + described);
  }
}

/// The text chunks and pHYs of `metadata` for a PNG.
PngNotes pngNotes(const ImageMetadata &metadata) {
  PngNotes notes;
  notes.pixelAspect = metadata.pixelAspect;
  for (const ImageMetadata::Attribute &a : metadata.attributes)
    if (a.type == "string")
      notes.text.emplace_back(a.name == "ImageDescription" ? "Description"
                              : a.name == "Artist"         ? "Author"
                                                           : a.name,
                              a.value);
  return notes;
}

bool writeWithOiio(const Image &image, const OutputSettings &settings, const void *pixels,
                   const OIIO::TypeDesc &pixelType, std::vector<unsigned char> &out,
                   std::string &error, const ImageMetadata *metadata) {
  const char *name = extensionOf(settings.format);
  std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(name);
  if (!output) {
    error = std::string("no ") + formatName(settings.format) +
            " writer: " + firstLine(OIIO::geterror());
    return false;
  }
  OIIO::ImageSpec spec(image.width, image.height, 3, typeOf(settings.depth));
  // TIFF has no colour space tag but EXIF's, and OpenImageIO 2.4 writes that EXIF directory
  // wrongly into memory (the file's main directory comes out truncated): TIFFs stay untagged,
  // which readers take as sRGB for 8 and 16 bits and linear for float, as written.
  if (settings.format != FileFormat::Tiff)
    spec.attribute("oiio:ColorSpace", settings.srgb() ? "sRGB" : "Linear");
  switch (settings.format) {
  case FileFormat::Exr:
  case FileFormat::Tiff:
    spec.attribute("compression", "zip");
    break;
  case FileFormat::Jpeg:
    spec.attribute("CompressionQuality", 95);
    break;
  case FileFormat::Png:
    break;
  }
  if (metadata != nullptr)
    addMetadata(spec, settings.format, *metadata);
  if (settings.format == FileFormat::Exr)
    OIIO::attribute("exr_threads", settings.threads);
  output->threads(settings.threads);
  std::vector<unsigned char> bytes;
  OIIO::Filesystem::IOVecOutput memory(bytes);
  output->set_ioproxy(&memory);
  if (!output->open(name, spec) || !output->write_image(pixelType, pixels) || !output->close()) {
    error = std::string("writing ") + formatName(settings.format) +
            " failed: " + firstLine(output->geterror());
    return false;
  }
  out.swap(bytes);
  return true;
}

} // namespace

unsigned char toByte(double value) {
  if (!(value > 0.0))
    return 0; // also NaN
  if (value >= 1.0)
    return 255;
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): a value in (0, 255), halves upwards
  return static_cast<unsigned char>(value * 255.0 + 0.5);
}

std::uint16_t toWord(double value) {
  if (!(value > 0.0))
    return 0;
  if (value >= 1.0)
    return 65535;
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): a value in (0, 65535), halves upwards
  return static_cast<std::uint16_t>(value * 65535.0 + 0.5);
}

double encodedValue(float value, bool srgb) {
  return srgb ? linearToSrgb(static_cast<double>(value)) : static_cast<double>(value);
}

bool encodeImage(const Image &image, const OutputSettings &settings,
                 std::vector<unsigned char> &out, std::string &error,
                 const ImageMetadata *metadata) {
  if (image.empty() ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3u) {
    error = "cannot write an image of size " + std::to_string(image.width) + "x" +
            std::to_string(image.height);
    return false;
  }
  if (!formatHolds(settings.format, settings.depth)) {
    error = std::string(formatName(settings.format)) + " cannot hold " + depthName(settings.depth) +
            "-bit samples";
    return false;
  }
  const bool srgb = settings.srgb();
  try {
    std::optional<PngNotes> notes;
    if (metadata != nullptr && settings.format == FileFormat::Png)
      notes = pngNotes(*metadata);
    switch (settings.depth) {
    case OutputDepth::UInt8: {
      std::vector<unsigned char> codes;
      convertAll(image, settings.threads, codes,
                 [srgb](float v) { return toByte(encodedValue(v, srgb)); });
      if (settings.format == FileFormat::Png)
        return encodePng(codes.data(), image.width, image.height, 3, 8,
                         settings.data ? PngColourTag::None
                                       : (srgb ? PngColourTag::Srgb : PngColourTag::Linear),
                         settings.threads, out, error, 3, notes ? &*notes : nullptr);
      return writeWithOiio(image, settings, codes.data(), OIIO::TypeDesc::UINT8, out, error,
                           metadata);
    }
    case OutputDepth::UInt16: {
      std::vector<std::uint16_t> codes;
      convertAll(image, settings.threads, codes,
                 [srgb](float v) { return toWord(encodedValue(v, srgb)); });
      if (settings.format == FileFormat::Png)
        return encodePng(codes.data(), image.width, image.height, 3, 16,
                         settings.data ? PngColourTag::None
                                       : (srgb ? PngColourTag::Srgb : PngColourTag::Linear),
                         settings.threads, out, error, 3, notes ? &*notes : nullptr);
      return writeWithOiio(image, settings, codes.data(), OIIO::TypeDesc::UINT16, out, error,
                           metadata);
    }
    case OutputDepth::Half:
    case OutputDepth::Float:
      break;
    }
    if (settings.depth == OutputDepth::Half) {
      // Converted here on every thread (round to nearest even), not by the writer on one.
      std::vector<half> values;
      convertAll(image, settings.threads, values,
                 [srgb](float v) { return half(srgb ? static_cast<float>(linearToSrgb(v)) : v); });
      return writeWithOiio(image, settings, values.data(), OIIO::TypeDesc::HALF, out, error,
                           metadata);
    }
    if (!srgb)
      return writeWithOiio(image, settings, image.rgb.data(), OIIO::TypeDesc::FLOAT, out, error,
                           metadata);
    std::vector<float> values;
    convertAll(image, settings.threads, values,
               [](float v) { return static_cast<float>(linearToSrgb(v)); });
    return writeWithOiio(image, settings, values.data(), OIIO::TypeDesc::FLOAT, out, error,
                         metadata);
  } catch (const std::bad_alloc &) {
    error = "not enough memory to encode the image";
    return false;
  } catch (const std::length_error &) {
    error = "not enough memory to encode the image";
    return false;
  }
}

} // namespace render
