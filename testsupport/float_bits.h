// SPDX-License-Identifier: Apache-2.0
#pragma once

// A float's bits, for tests that compare results bit for bit (signed zeros and NaNs included).

#include <cstdint>
#include <cstring>

namespace testsupport {

/// The IEEE 754 bits of `value`.
inline std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// The float of IEEE 754 bits.
inline float floatOfBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

} // namespace testsupport
