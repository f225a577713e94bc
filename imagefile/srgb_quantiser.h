// SPDX-License-Identifier: Apache-2.0
#pragma once

// A fast exact sRGB quantiser for 8- and 16-bit outputs.

#include <cstdint>
#include <vector>

namespace imagefile {

/// The 8- or 16-bit code of a rendered (linear-light) value written sRGB-encoded: exactly
/// toByte(encodedValue(v, true)) or toWord(encodedValue(v, true)) (image_encoding.h), from a
/// table instead of a power per value. The encoding and rounding are non-decreasing in the value,
/// so the code of v is the number of codes whose smallest value is at or below v; the table holds
/// those smallest values, found once with the exact functions, and a second table gives the code
/// at the start of each run of floats with the same leading bits, from which a value steps up.
/// Tables of 64 KiB (8 bits) and 2 MiB (16 bits).
class SrgbQuantiser {
public:
  /// For codes 0..255 (bits 8) or 0..65535 (bits 16).
  explicit SrgbQuantiser(int bits);
  /// NaN and values <= 0 give 0.
  unsigned code(float value) const;

private:
  unsigned exact(float value) const;

  unsigned max_;
  int shift_;                        ///< a float's bits shifted by this index its run in start_
  std::vector<float> smallest_;      ///< smallest_[c - 1]: the smallest float whose code is c
  std::vector<std::uint16_t> start_; ///< the code of the first float of each run
};

} // namespace imagefile
