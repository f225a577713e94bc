// SPDX-License-Identifier: Apache-2.0
#include "image/colour.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace image {

// Converts between sRGB-encoded and linear values, and widens half floats by rebuilding their bits
// in float layout.
double srgbToLinear(double c) {
  if (c <= 0.04045)
    return c / 12.92;
  return std::pow((c + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double l) {
  if (l <= 0.0031308)
    return l * 12.92;
  return 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

float halfToFloat(unsigned short bits) {
  const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
  const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
  const std::uint32_t mantissa = bits & 0x3FFu;
  float magnitude;
  if (exponent == 0) {
    magnitude = std::ldexp(static_cast<float>(mantissa), -24); // zero and subnormals, exact
  } else if (exponent == 31) {
    // A zero mantissa gives infinity, any other a NaN.
    const std::uint32_t out = 0x7F800000u | (mantissa << 13);
    std::memcpy(&magnitude, &out, sizeof magnitude);
  } else {
    // Rebiases the exponent by 127 - 15 = 112 and widens the mantissa from 10 to 23 bits: 0x3C00
    // has exponent 15, which becomes 127, so the result is 1.0.
    const std::uint32_t out = ((exponent + 112u) << 23) | (mantissa << 13);
    std::memcpy(&magnitude, &out, sizeof magnitude);
  }
  std::uint32_t result;
  std::memcpy(&result, &magnitude, sizeof result);
  // Added to the bits last, so negative zero keeps its sign.
  result |= sign;
  float value;
  std::memcpy(&value, &result, sizeof value);
  return value;
}

} // namespace image
