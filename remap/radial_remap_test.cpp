// SPDX-License-Identifier: Apache-2.0
#include "radial_remap.h"
#include "radial_remap_bit_cases.h"
#include "testsupport/float_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

using testsupport::bitsOf;
using testsupport::floatOfBits;

/// Bit-exact, except that any NaN matches any NaN: a NaN's sign and payload are not a result.
::testing::AssertionResult sameFloat(const char *what, float actual, std::uint32_t expected) {
  const float wanted = floatOfBits(expected);
  // Comparing bits also tells -0 from +0, which == on floats would treat as equal.
  if (std::isnan(wanted) ? std::isnan(actual) : bitsOf(actual) == expected)
    return ::testing::AssertionSuccess();
  char text[160];
  // Nine significant digits are enough to tell any two floats apart, and the hex shows by how many
  // ulps they differ.
  std::snprintf(text, sizeof text, "%s: got %.9g (0x%08X), expected %.9g (0x%08X)", what,
                static_cast<double>(actual), bitsOf(actual), static_cast<double>(wanted), expected);
  return ::testing::AssertionFailure() << text;
}

} // namespace

TEST(RadialRemap, MatchesIndependentBitPatterns) {
  for (const RadialRemapBitCase &c : kRadialRemapBitCases) {
    // Adds the row's name to each failure in this pass of the loop.
    SCOPED_TRACE(c.name);
    const RadialRemap m = remapRadial(floatOfBits(c.u), floatOfBits(c.v), floatOfBits(c.firstOrder),
                                      floatOfBits(c.secondOrder));
    EXPECT_TRUE(sameFloat("u", m.u, c.expectU));
    EXPECT_TRUE(sameFloat("v", m.v, c.expectV));
    EXPECT_TRUE(sameFloat("radius", m.radius, c.expectRadius));
    EXPECT_TRUE(sameFloat("scaledRadius", m.scaledRadius, c.expectScaled));
    EXPECT_EQ(m.outside, c.expectOutside);
  }
}

TEST(RadialRemap, KeepsDirectionAndScalesRadius) {
  std::mt19937 random(20261218u);
  // Reaches well outside the unit square, since remapRadial does not clamp its input.
  std::uniform_real_distribution<float> coordinate(-1.5f, 2.5f);
  std::uniform_real_distribution<float> coefficient(-2.0f, 2.0f);
  for (int i = 0; i < 20000; ++i) {
    const float u = coordinate(random), v = coordinate(random);
    const float a = coefficient(random), b = coefficient(random);
    const RadialRemap m = remapRadial(u, v, a, b);
    const double du = u - 0.5, dv = v - 0.5;
    const double r = 2.0 * std::hypot(du, dv);
    // The relative part covers the rounding of r to float; the absolute part keeps the bound above
    // zero close to the centre.
    ASSERT_NEAR(m.radius, r, 1e-6 * r + 1e-7) << "at (" << u << ", " << v << ")";
    const double scale = m.scaledRadius / static_cast<double>(m.radius);
    // |scale| * r is |R|, so the bound grows with the warped offset; the 1.0 covers the rounding
    // of u and v around 0.5, which stays even when R is near zero.
    const double tolerance = 1e-5 * (1.0 + std::abs(scale) * r);
    ASSERT_NEAR(m.u - 0.5, du * scale, tolerance) << "at (" << u << ", " << v << ") a=" << a;
    ASSERT_NEAR(m.v - 0.5, dv * scale, tolerance) << "at (" << u << ", " << v << ") b=" << b;
    ASSERT_EQ(m.outside, m.scaledRadius > 1.0f) << "at (" << u << ", " << v << ")";
  }
}
