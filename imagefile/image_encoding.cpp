// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_encoding.h"

#include "image/colour.h"
#include "imagefile/byte_sink.h"
#include "imagefile/image_encoder.h"

#include <algorithm>

namespace imagefile {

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
  return srgb ? image::linearToSrgb(static_cast<double>(value)) : static_cast<double>(value);
}

bool encodeImage(const image::Image &image, const OutputSettings &settings,
                 std::vector<unsigned char> &out, std::string &error,
                 const ImageMetadata *metadata) {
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
  const std::size_t rowValues = static_cast<std::size_t>(width) * (settings.alpha ? 4u : 3u);
  const int band = 256;
  for (int y = 0; y < height; y += band)
    if (!encoder.writeRows(values + static_cast<std::size_t>(y) * rowValues,
                           std::min(band, height - y), error))
      return false;
  if (!encoder.close(error))
    return false;
  out.swap(sink.bytes());
  return true;
}

} // namespace imagefile
