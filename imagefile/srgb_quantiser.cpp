// SPDX-License-Identifier: Apache-2.0
#include "imagefile/srgb_quantiser.h"

#include "image/colour.h"
#include "imagefile/image_encoding.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace imagefile {

namespace {

constexpr std::uint32_t kOneBits = 0x3F800000u; ///< the bits of 1.0f

float fromBits(std::uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

} // namespace

SrgbQuantiser::SrgbQuantiser(int bits)
    : max_(bits == 16 ? 65535u : 255u), shift_(bits == 16 ? 10 : 15) {
  smallest_.resize(max_);
  for (unsigned c = 1; c <= max_; ++c) {
    // Near the inverse of the encoding at the code's lower rounding edge, then to the exact edge
    // one float at a time.
    float v = static_cast<float>(image::srgbToLinear((c - 0.5) / max_));
    while (v > 0.0f && exact(v) >= c)
      v = std::nextafter(v, 0.0f);
    while (exact(v) < c)
      v = std::nextafter(v, std::numeric_limits<float>::infinity());
    smallest_[c - 1] = v;
  }
  start_.resize((kOneBits >> shift_) + 1);
  unsigned c = 0;
  for (std::uint32_t run = 0; run < start_.size(); ++run) {
    const float first = fromBits(run << shift_);
    while (c < max_ && smallest_[c] <= first)
      ++c;
    start_[run] = static_cast<std::uint16_t>(c);
  }
}

unsigned SrgbQuantiser::exact(float value) const {
  const double encoded = encodedValue(value, true);
  return max_ == 255u ? toByte(encoded) : toWord(encoded);
}

unsigned SrgbQuantiser::code(float value) const {
  if (!(value > 0.0f))
    return 0; // also NaN
  if (value >= 1.0f)
    return max_;
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  unsigned c = start_[bits >> shift_];
  while (c < max_ && value >= smallest_[c])
    ++c;
  return c;
}

} // namespace imagefile
