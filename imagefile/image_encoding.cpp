// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_encoding.h"

#include "image/colour.h"
#include "imagefile/byte_sink.h"
#include "imagefile/image_encoder.h"

#include <algorithm>

namespace imagefile {

// Turns channel values into integer codes and drives the band encoder for callers who want the
// whole file in memory. The quantisers deal with both ends of the range first, so the scaled value
// fits the type it is cast to. encodeImage vets the pixel buffer and passes on to encodePixels,
// which runs one encoder through open, writeRows and close into a memory sink.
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

// `max` must not exceed 65535, or the casts would cut the code. With 1023, 0.5 gives 511.5 + 0.5 =
// 512.
std::uint16_t toCode(double value, unsigned max) {
  if (!(value > 0.0))
    return 0;
  if (value >= 1.0)
    return static_cast<std::uint16_t>(max);
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): a value in (0, max), halves upwards
  return static_cast<std::uint16_t>(value * max + 0.5);
}

double encodedValue(float value, bool srgb) {
  return srgb ? image::linearToSrgb(static_cast<double>(value)) : static_cast<double>(value);
}

bool encodeImage(const image::Image &image, const OutputSettings &settings,
                 std::vector<unsigned char> &out, std::string &error,
                 const ImageMetadata *metadata) {
  // encodePixels gets a bare pointer and cannot tell its length, so it is checked here: 4x2 pixels
  // need 24 floats.
  if (image.empty() ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3u) {
    error = "cannot write an image of size " + std::to_string(image.width) + "x" +
            std::to_string(image.height);
    return false;
  }
  OutputSettings rgb = settings; // an Image holds no alpha
  rgb.alpha = false;
  return encodePixels(image.rgb.data(), image.width, image.height, rgb, out, error, metadata);
}

bool encodePixels(const float *values, int width, int height, const OutputSettings &settings,
                  std::vector<unsigned char> &out, std::string &error,
                  const ImageMetadata *metadata) {
  MemorySink sink;
  ImageEncoder encoder;
  if (!encoder.open(width, height, settings, sink, error, metadata))
    return false;
  if (!encoder.writeRows(values, height, error))
    return false;
  if (!encoder.close(error))
    return false;
  // `out` changes only after close has succeeded.
  out.swap(sink.bytes());
  return true;
}

} // namespace imagefile
