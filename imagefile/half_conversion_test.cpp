// SPDX-License-Identifier: Apache-2.0
// Floats to half bits against Imath's half(float): a table of the cases' edges, and a sweep of
// bit patterns through both the one-value and the many-value conversion.
#include "imagefile/half_conversion.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

float fromBits(std::uint32_t bits) {
  float f = 0.0f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::uint16_t imathBits(float f) { return half(f).bits(); }

/// Each value through floatsToHalves, in one call whose length puts values in the vector steps
/// and in the tail alike; the bits differing from Imath's, as a message.
std::string differences(const std::vector<float> &values) {
  std::vector<std::uint16_t> many(values.size() + 1, 0xa5a5);
  imagefile::floatsToHalves(values.data(), values.size(), many.data());
  std::string wrong;
  if (many.back() != 0xa5a5)
    wrong += "a value written past the end; ";
  for (std::size_t i = 0; i < values.size() && wrong.size() < 400; ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &values[i], sizeof bits);
    const std::uint16_t one = imagefile::floatToHalf(values[i]), expected = imathBits(values[i]);
    if (one != expected || many[i] != expected) {
      char line[96];
      std::snprintf(line, sizeof line, "0x%08x: one 0x%04x, many 0x%04x, Imath 0x%04x; ",
                    static_cast<unsigned>(bits), one, many[i], expected);
      wrong += line;
    }
  }
  return wrong;
}

} // namespace

TEST(HalfConversion, EdgesOfEveryCaseGiveImathsBits) {
  const std::uint32_t edges[] = {
      0x00000000, 0x00000001, 0x007fffff, 0x00800000, // zero, float denormals
      0x33000000, 0x33000001, 0x33400000, 0x337fffff, // 2^-25 (a tie to 0), just above it
      0x33800000, 0x33c00000, 0x34000000, 0x34200000, // the smallest half denormal and ties
      0x34400000, 0x34a00000, 0x35500000, 0x36ffe000, // ties to even at other scales
      0x387fc000, 0x387fe000, 0x387fffff, 0x38800000, // up to the smallest normal
      0x38801000, 0x38802000, 0x38803000, 0x38800fff, // ties to even among normals
      0x3f800000, 0x3f801000, 0x3f803000, 0x3f802fff, // 1 and ties above it
      0x3eaaaaab, 0x40490fdb, 0x477fe000, 0x477fefff, // 1/3, pi, 65504, the last to round down
      0x477ff000, 0x477fffff, 0x47800000, 0x7f7fffff, // overflow to infinity
      0x7f800000, 0x7f800001, 0x7f801fff, 0x7f802000, // infinity, NaNs of small payloads
      0x7fc00000, 0x7fffffff, 0x7fa00000, 0x7f8fe000, // quiet and signalling NaNs
  };
  std::vector<float> values;
  for (const std::uint32_t sign : {0u, 0x80000000u})
    for (const std::uint32_t e : edges)
      values.push_back(fromBits(sign | e));
  for (std::size_t n = 0; n <= values.size(); ++n) {
    const std::vector<float> some(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(differences(some), "") << n << " values";
  }
}

TEST(HalfConversion, SweepOfBitPatternsGivesImathsBits) {
  // Every 997th bit pattern, and every pattern of the range below 2^-14 whose low bits are those
  // rounding turns on, in calls of 4099 values.
  std::vector<float> values;
  for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 997)
    values.push_back(fromBits(static_cast<std::uint32_t>(bits)));
  for (std::uint32_t bits = 0x33000000; bits < 0x38810000; bits += 0x1001)
    values.push_back(fromBits(bits));
  for (std::size_t at = 0; at < values.size(); at += 4099) {
    const std::size_t end = std::min(values.size(), at + 4099);
    const std::string wrong =
        differences(std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(at),
                                       values.begin() + static_cast<std::ptrdiff_t>(end)));
    ASSERT_EQ(wrong, "");
  }
}
