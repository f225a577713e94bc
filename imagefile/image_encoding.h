// SPDX-License-Identifier: Apache-2.0
#pragma once

// How rendered values become the codes of an image file: quantising and the sRGB encoding.

#include "image/image.h"
#include "imagefile/image_metadata.h"
#include "imagefile/output_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagefile {

/// The code written for a value at 8 or 16 bits: NaN and values <= 0 give 0, values >= 1 give
/// the largest code, anything else value * max rounded to the nearest integer, halves up.
unsigned char toByte(double value);
std::uint16_t toWord(double value);
/// The same rule for codes 0 to `max` (1023 or 4095 for DPX's 10 and 12 bits).
std::uint16_t toCode(double value, unsigned max);

/// The value written for a rendered (linear-light) channel value: linearToSrgb of it when
/// `srgb`, else the value itself.
double encodedValue(float value, bool srgb);

/// Encodes a rendered image into the bytes of a file per `settings`, in memory, through the
/// format's writer (see image_writer.h and ImageEncoder, which does the same band by band into
/// any sink). Values are quantised by toByte/toWord at 8 and 16 bits; half rounds to nearest.
/// False, with a one-line `error` (not naming a file), when encoding fails.
/// With `metadata`, the file records it where its format can (see ImageFileSpec::metadata).
bool encodeImage(const image::Image &image, const OutputSettings &settings,
                 std::vector<unsigned char> &out, std::string &error,
                 const ImageMetadata *metadata = nullptr);

/// The same for `values`: width * height pixels, rows top to bottom, 3 values a pixel, or 4
/// (colour premultiplied, then alpha) with settings.alpha.
bool encodePixels(const float *values, int width, int height, const OutputSettings &settings,
                  std::vector<unsigned char> &out, std::string &error,
                  const ImageMetadata *metadata = nullptr);

} // namespace imagefile
