// SPDX-License-Identifier: Apache-2.0
#include "image/texture_sampling.h"
#include "testsupport/test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using image::Image;
using image::Rgb;
using image::TexelEncoding;
using image::TexelType;
using image::Texture;

namespace {

// Checks texture lookups against expected values worked out by hand, by a second calculation in
// double, or by another lookup that must agree. Small images with known texels become textures
// through fromImage, are sampled at chosen and random (u, v), and are compared channel by channel
// with the coordinate in the failure message. v runs upwards while rows run downwards, so row
// positions come from 1 - v. Later tests fill typed storage with random codes and hold its lookups
// to those of a float texture of the decoded values, then hold the batch lookups to the single
// ones. Random generators have fixed seeds, so a failing run can be repeated.
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

/// An image whose texel (x, y) is (x, y, 10x + y), so a sample names the texel it came from.
Image labelledImage(int w, int h) {
  Image img;
  img.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float *p = img.at(x, y);
      p[0] = static_cast<float>(x);
      p[1] = static_cast<float>(y);
      // Blue repeats both indices in one number, so texel (3, 1) holds (3, 1, 31) and a lookup
      // that mixed channels of different texels would show.
      p[2] = static_cast<float>(10 * x + y);
    }
  return img;
}

image::Texture texture(const Image &image) { return image::Texture::fromImage(image); }

// Compares exactly, without a tolerance, so expected values must be what the lookup yields to the
// last bit. A NaN in either colour fails, as it equals nothing. The checks are non-fatal, so one
// call reports all the channels that differ.
void expectRgb(const Rgb &actual, const Rgb &expected, const std::string &context) {
  EXPECT_EQ(actual.r, expected.r) << context;
  EXPECT_EQ(actual.g, expected.g) << context;
  EXPECT_EQ(actual.b, expected.b) << context;
}

std::string at(float u, float v) {
  std::ostringstream s;
  // The hexadecimal form is needed because neighbouring floats print alike in decimal: 0.25f and
  // the float just below it both show as 0.25. The manipulator stays in force, so v in the
  // brackets is in hexadecimal too.
  s << "u=" << u << " v=" << v << " (" << std::hexfloat << u << ", " << v << ")";
  return s.str();
}

} // namespace

TEST(SampleNearest, PicksTheTexelCoveringTheCoordinate) {
  const Image img = labelledImage(4, 2);
  struct Case {
    float u, v;
    int x, y;
  };
  // The expected column is floor(4u) and the row floor(2(1 - v)), each clamped to the image. For
  // (0.25, 0.75) that is floor(1.0) = 1 and floor(0.5) = 0. The float just below 0.25 gives a
  // product just under 1, hence column 0, which fixes the side a boundary belongs to.
  const Case cases[] = {
      {0.1f, 0.9f, 0, 0},                         // top-left
      {0.9f, 0.1f, 3, 1},                         // bottom-right
      {0.25f, 0.75f, 1, 0},                       // u exactly on a boundary belongs to the right
      {std::nextafter(0.25f, 0.0f), 0.75f, 0, 0}, // just left of it
      {0.5f, 0.5f, 2, 1},                         // 1-v = 0.5 exactly starts row 1
      {0.5f, std::nextafter(0.5f, 1.0f), 2, 0},   // just above it
      {0.0f, 1.0f, 0, 0},                         // corners of the unit square
      {1.0f, 0.0f, 3, 1},                         // u = 1 and v = 0 clamp to the last texel
      {-0.5f, 1.5f, 0, 0},                        // outside: clamped to the edge
      {7.0f, -3.0f, 3, 1},
      {kNan, 0.1f, 0, 1}, // NaN selects texel 0 on its axis
      {0.9f, kNan, 3, 0},
      {kInf, -kInf, 3, 1},
      {-kInf, kInf, 0, 0},
      {1e30f, -1e30f, 3, 1},
  };
  for (const Case &c : cases)
    expectRgb(
        image::sampleNearest(texture(img), c.u, c.v),
        {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(10 * c.x + c.y)},
        at(c.u, c.v));
}

TEST(SampleBilinear, InterpolatesBetweenTexelCentres) {
  // 2x2: top row (0, 4), bottom row (8, 16) in every channel but blue, which is constant.
  Image img;
  img.resize(2, 2);
  const float values[2][2] = {{0.0f, 4.0f}, {8.0f, 16.0f}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      float *p = img.at(x, y);
      p[0] = values[y][x];
      // Green is twice red, and doubling a float is exact here, so the expected green follows from
      // the expected red without a column of its own in the table.
      p[1] = 2.0f * values[y][x];
      // 0.3 has no exact binary form, so blending four equal values with weights that round badly
      // could shift the last bit; the check on blue below would catch that.
      p[2] = 0.3f;
    }
  struct Case {
    float u, v;
    float r;
  };
  // A lookup's position in texels is 2u - 0.5 across and 2(1 - v) - 0.5 down, clamped to 0..1. For
  // u = 0.375 it is 0.25, so red is 0 + 0.25 * 4 = 1; for v = 0.625 it is also 0.25, giving 0.25 *
  // 8 = 2 down the left column. The red values and weights are exact in binary, which permits
  // comparison without a tolerance.
  const Case cases[] = {
      {0.25f, 0.75f, 0.0f},  // centre of the top-left texel
      {0.75f, 0.75f, 4.0f},  // top-right centre
      {0.25f, 0.25f, 8.0f},  // bottom-left centre
      {0.75f, 0.25f, 16.0f}, // bottom-right centre
      {0.5f, 0.5f, 7.0f},    // the middle: mean of all four
      {0.5f, 0.75f, 2.0f},   // halfway along the top row
      {0.375f, 0.75f, 1.0f}, // a quarter of the way along the top row
      {0.25f, 0.625f, 2.0f}, // a quarter of the way down the left column
      {0.0f, 1.0f, 0.0f},    // outer half-texel: clamped, no blending with anything
      {0.1f, 0.9f, 0.0f},    {1.0f, 0.0f, 16.0f},
      {0.5f, 0.0f, 12.0f}, // bottom edge, halfway: (8 + 16) / 2
      {-3.0f, 0.5f, 4.0f}, // far outside: left column, halfway down
      {kNan, kNan, 0.0f},  // NaN: texel 0 on both axes
      {kInf, kNan, 4.0f},    {-kInf, -kInf, 8.0f},
  };
  for (const Case &c : cases) {
    const Rgb s = image::sampleBilinear(texture(img), c.u, c.v);
    EXPECT_EQ(s.r, c.r) << at(c.u, c.v);
    EXPECT_EQ(s.g, 2.0f * c.r) << at(c.u, c.v);
    EXPECT_EQ(s.b, 0.3f) << at(c.u, c.v) << ": a constant channel stays exact";
  }
}

TEST(SampleBilinear, OneRowImageIgnoresVAndBlendsAlongU) {
  Image img;
  img.resize(3, 1);
  const float red[3] = {0.0f, 3.0f, 9.0f};
  for (int x = 0; x < 3; ++x)
    img.at(x, 0)[0] = red[x];
  // Texel centres sit at u = 1/6, 1/2, 5/6; u = 2/3 is halfway between the last two.
  for (float v : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f}) {
    // With three columns u = 0.5 lands at 0.5 * 3 - 0.5 = 1, the centre of the middle texel, so no
    // neighbour has any weight and the result is exact. The ends u = 0 and u = 1 clamp to the
    // outer texels.
    EXPECT_EQ(image::sampleBilinear(texture(img), 0.5f, v).r, 3.0f) << "v=" << v;
    EXPECT_EQ(image::sampleBilinear(texture(img), 0.0f, v).r, 0.0f) << "v=" << v;
    EXPECT_EQ(image::sampleBilinear(texture(img), 1.0f, v).r, 9.0f) << "v=" << v;
    const float u = 2.0f / 3.0f;
    // The blend weight is (3u - 0.5) - 1, worked out in double from the float u, since 2/3 is
    // rounded when stored and the weight is therefore not quite 0.5. The expected red is near 3 +
    // 6 * 0.5 = 6.
    const double t = static_cast<double>(u) * 3.0 - 1.5; // about 0.5
    EXPECT_NEAR(image::sampleBilinear(texture(img), u, v).r, 3.0 + 6.0 * t, 1e-6) << "v=" << v;
  }
}

TEST(SampleBilinear, StaysWithinTheFourTexelsAndAgreesWithNearestAtCentres) {
  Image img;
  img.resize(5, 3);
  std::mt19937 rng(1234u);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (float &c : img.rgb)
    c = value(rng);
  std::uniform_real_distribution<float> coord(-0.25f, 1.25f);
  for (int i = 0; i < 2000; ++i) {
    const float u = coord(rng), v = coord(rng);
    const Rgb s = image::sampleBilinear(texture(img), u, v);
    // Finds independently which texels may contribute, in double. The limit 4 is the last column:
    // u = 1.25 gives 5.75, clamped to 4. There x0 is 4 and x1 is held to 4 as well, so the indices
    // stay inside the image and the corners simply repeat.
    const double px = std::clamp(static_cast<double>(u) * 5 - 0.5, 0.0, 4.0);
    const double py = std::clamp((1.0 - v) * 3 - 0.5, 0.0, 2.0);
    const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
    const int x1 = std::min(x0 + 1, 4), y1 = std::min(y0 + 1, 2);
    const float got[3] = {s.r, s.g, s.b};
    for (int c = 0; c < 3; ++c) {
      const float corners[4] = {img.at(x0, y0)[c], img.at(x1, y0)[c], img.at(x0, y1)[c],
                                img.at(x1, y1)[c]};
      // The bounds have no tolerance, so the blend may not overshoot its largest or smallest
      // corner even by rounding.
      EXPECT_GE(got[c], *std::min_element(corners, corners + 4)) << at(u, v) << " channel " << c;
      EXPECT_LE(got[c], *std::max_element(corners, corners + 4)) << at(u, v) << " channel " << c;
    }
  }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // The centre of column 1 is u = 1.5 / 5 = 0.3. Rounding can put such a u or v slightly off
      // the true centre, where a neighbour gains a tiny weight, hence the tolerance in the
      // comparison with the nearest texel.
      const float u = (static_cast<float>(x) + 0.5f) / 5.0f;
      const float v = 1.0f - (static_cast<float>(y) + 0.5f) / 3.0f;
      const Rgb b = image::sampleBilinear(texture(img), u, v);
      const Rgb n = image::sampleNearest(texture(img), u, v);
      EXPECT_NEAR(b.r, n.r, 1e-6) << "texel " << x << "," << y;
      EXPECT_NEAR(b.g, n.g, 1e-6) << "texel " << x << "," << y;
      EXPECT_NEAR(b.b, n.b, 1e-6) << "texel " << x << "," << y;
    }
}

TEST(TextureSampling, EmptyAndSingleTexelImages) {
  // An image that was never resized has no texels; both lookups must still return, and give black.
  const Image empty;
  expectRgb(image::sampleNearest(texture(empty), 0.5f, 0.5f), {0, 0, 0}, "nearest, empty");
  expectRgb(image::sampleBilinear(texture(empty), 0.5f, 0.5f), {0, 0, 0}, "bilinear, empty");
  Image one;
  one.resize(1, 1);
  one.at(0, 0)[0] = 0.2f;
  one.at(0, 0)[1] = 0.4f;
  one.at(0, 0)[2] = 0.6f;
  // With one texel there is nothing to blend with, so any coordinate, NaN and infinity included,
  // must give its exact colour.
  for (float u : {-1.0f, 0.0f, 0.3f, 1.0f, kNan})
    for (float v : {-1.0f, 0.5f, 1.0f, kInf}) {
      expectRgb(image::sampleNearest(texture(one), u, v), {0.2f, 0.4f, 0.6f},
                "nearest " + at(u, v));
      expectRgb(image::sampleBilinear(texture(one), u, v), {0.2f, 0.4f, 0.6f},
                "bilinear " + at(u, v));
    }
}

TEST(Checker, ColoursSquaresByColumnAndRowWithGridLines) {
  const Rgb line = image::kCheckerLine;
  struct Case {
    float u, v;
    Rgb expected;
  };
  // A square's colour is ((col + 0.5) / 8, (row + 0.5) / 8, blue), with blue 0.25 where col + row
  // is even and 0.85 where it is odd. For (5.3125, -2.8125) the fractions are 0.3125 and 0.1875,
  // so column 2 and row 1, an odd sum. The non-finite cases pair the bad coordinate with 0.5,
  // which lies on a grid line, so they also fix that the invalid colour wins over the line colour.
  const Case cases[] = {
      // Square centres: r follows the column (from u = 0), g the row (from v = 0).
      {0.0625f, 0.0625f, {0.0625f, 0.0625f, 0.25f}},
      {0.1875f, 0.0625f, {0.1875f, 0.0625f, 0.85f}},
      {0.0625f, 0.1875f, {0.0625f, 0.1875f, 0.85f}},
      {0.1875f, 0.1875f, {0.1875f, 0.1875f, 0.25f}},
      {0.9375f, 0.0625f, {0.9375f, 0.0625f, 0.85f}},
      {0.9375f, 0.9375f, {0.9375f, 0.9375f, 0.25f}},
      {0.5625f, 0.3125f, {0.5625f, 0.3125f, 0.25f}}, // column 4, row 2
      // Grid lines at multiples of 1/8, 0.004 wide on each side.
      {0.125f, 0.3f, line},
      {0.0f, 0.3f, line},
      {1.0f, 0.3f, line},
      {0.3f, 0.5f, line},
      {0.3f, 1.0f, line},
      {0.125f + 0.0039f, 0.3f, line},
      {0.125f - 0.0039f, 0.3f, line},
      {0.125f + 0.0041f, 0.3125f, {0.1875f, 0.3125f, 0.85f}},
      {0.125f - 0.0041f, 0.3125f, {0.0625f, 0.3125f, 0.25f}},
      // Periodic with period 1, negative coordinates included.
      {1.0625f, 0.0625f, {0.0625f, 0.0625f, 0.25f}},
      {-0.9375f, 0.0625f, {0.0625f, 0.0625f, 0.25f}},
      {-0.0625f, -0.0625f, {0.9375f, 0.9375f, 0.25f}},
      {-0.0625f, 0.0625f, {0.9375f, 0.0625f, 0.85f}},
      {5.3125f, -2.8125f, {0.3125f, 0.1875f, 0.85f}},
      // Non-finite coordinates.
      {kNan, 0.5f, image::kCheckerInvalid},
      {0.5f, kNan, image::kCheckerInvalid},
      {kInf, 0.5f, image::kCheckerInvalid},
      {0.5f, -kInf, image::kCheckerInvalid},
  };
  for (const Case &c : cases)
    expectRgb(image::checker(c.u, c.v), c.expected, at(c.u, c.v));
}

TEST(Checker, EveryNonLinePointHasItsSquaresColour) {
  std::mt19937 rng(77u);
  std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
  int lines = 0;
  for (int i = 0; i < 5000; ++i) {
    const float u = coord(rng), v = coord(rng);
    const Rgb c = image::checker(u, v);
    // Subtracting the floor, rather than truncating, keeps the fraction non-negative: u = -0.3
    // gives 0.7.
    const double fu = u - std::floor(static_cast<double>(u));
    const double fv = v - std::floor(static_cast<double>(v));
    // The distance to the nearest multiple of 1/8. For a fraction of 0.7, 5.6 is 0.4 from 6, so
    // the distance is 0.05 and the point is well clear of a line.
    const double nearU = std::abs(fu * 8 - std::round(fu * 8)) / 8;
    const double nearV = std::abs(fv * 8 - std::round(fv * 8)) / 8;
    // Points between 0.0039 and 0.0041 from a line are left unchecked, as rounding may put them on
    // either side of the 0.004 limit.
    if (nearU < 0.0039 || nearV < 0.0039) {
      expectRgb(c, image::kCheckerLine, at(u, v));
      ++lines;
    } else if (nearU > 0.0041 && nearV > 0.0041) {
      // Fractions close to 0 or 1 have already gone to the line branch, so col and row stay within
      // 0..7.
      const int col = static_cast<int>(fu * 8), row = static_cast<int>(fv * 8);
      expectRgb(c,
                {(static_cast<float>(col) + 0.5f) / 8.0f, (static_cast<float>(row) + 0.5f) / 8.0f,
                 (col + row) % 2 == 0 ? 0.25f : 0.85f},
                at(u, v));
    }
  }
  // The lines cover about 2 * 2 * 0.004 * 8 = 12.6% of the area: make sure both branches ran.
  EXPECT_GT(lines, 300);
  // About 600 of the 5000 points should fall on lines, so both limits leave wide room for a
  // standard library whose distribution draws other numbers from the same seed.
  EXPECT_LT(lines, 1000);
}

namespace {

/// A w x h texture of `type` with `channels`, filled with pseudo-random codes (for half: finite
/// values in -2..2), and the float linear texture of the values it decodes to.
struct TypedTexture {
  Texture compact;
  Texture decoded;
};

TypedTexture randomTexture(int w, int h, int channels, TexelType type, TexelEncoding encoding,
                           unsigned seed) {
  TypedTexture t;
  // ASSERT_TRUE cannot be used here, as it returns without a value and this function returns one.
  EXPECT_TRUE(t.compact.allocate(w, h, channels, type, encoding));
  std::mt19937 rng(seed);
  const std::size_t count = static_cast<std::size_t>(w) * h * channels;
  for (std::size_t i = 0; i < count; ++i) {
    switch (type) {
    case TexelType::UInt8:
      // The cast keeps the low 8 bits of a 32-bit draw, so all 256 codes can occur.
      static_cast<std::uint8_t *>(t.compact.data())[i] = static_cast<std::uint8_t>(rng());
      break;
    case TexelType::UInt16:
      static_cast<std::uint16_t *>(t.compact.data())[i] = static_cast<std::uint16_t>(rng());
      break;
    case TexelType::Half: // sign, exponent 0..15 (|x| < 2), any mantissa
      // 0x83FF keeps the sign and the ten mantissa bits, and the second draw supplies the five-bit
      // exponent. Stopping at 15 avoids 31, which would mean infinity or NaN; a NaN would fail the
      // exact comparisons even when both lookups agree.
      static_cast<std::uint16_t *>(t.compact.data())[i] =
          static_cast<std::uint16_t>((rng() & 0x83FFu) | ((rng() % 16u) << 10));
      break;
    case TexelType::Float:
      static_cast<float *>(t.compact.data())[i] =
          std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
      break;
    }
  }
  // Three channels are read back even from a one-channel texture, where the grey value stands for
  // each of them, so the decoded texture has RGB texels whatever the storage.
  Image linear;
  linear.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        linear.at(x, y)[c] = t.compact.linearValue(x, y, c);
  t.decoded = Texture::fromImage(linear);
  return t;
}

} // namespace

TEST(CompactTexture, DecodesEachStorageTypeToLinearLight) {
  struct Case {
    TexelType type;
    TexelEncoding encoding;
    std::uint32_t code; ///< the stored value's bits
    double expected;
  };
  // The sRGB rows cover both parts of the curve: code 10 is 0.039, below the 0.04045 threshold,
  // and is divided by 12.92, while 188 takes the power branch and gives about 0.503. In the half
  // rows 0x3C00 has exponent 15, the bias, so it is 1.0, and 0xC000 has the sign bit and exponent
  // 16, so it is -2.0.
  const Case cases[] = {
      {TexelType::UInt8, TexelEncoding::Linear, 51, 51.0 / 255.0},
      {TexelType::UInt8, TexelEncoding::Srgb, 0, 0.0},
      {TexelType::UInt8, TexelEncoding::Srgb, 10, 10.0 / 255.0 / 12.92}, // the linear segment
      {TexelType::UInt8, TexelEncoding::Srgb, 188, std::pow((188.0 / 255.0 + 0.055) / 1.055, 2.4)},
      {TexelType::UInt8, TexelEncoding::Srgb, 255, 1.0},
      {TexelType::UInt16, TexelEncoding::Linear, 32768, 32768.0 / 65535.0},
      {TexelType::UInt16, TexelEncoding::Srgb, 65535, 1.0},
      {TexelType::UInt16, TexelEncoding::Srgb, 40000,
       std::pow((40000.0 / 65535.0 + 0.055) / 1.055, 2.4)},
      {TexelType::Half, TexelEncoding::Linear, 0x3C00, 1.0},
      {TexelType::Half, TexelEncoding::Linear, 0xC000, -2.0},
      {TexelType::Half, TexelEncoding::Linear, 0x0001, std::ldexp(1.0, -24)}, // smallest subnormal
      {TexelType::Half, TexelEncoding::Linear, 0x7BFF, 65504.0},              // largest finite
      {TexelType::Half, TexelEncoding::Linear, 0x7C00, std::numeric_limits<double>::infinity()},
      {TexelType::Half, TexelEncoding::Srgb, 0x3800, std::pow((0.5 + 0.055) / 1.055, 2.4)},
  };
  for (const Case &c : cases) {
    Texture t;
    // Fatal, because the code is written straight through data() next and needs the storage to
    // exist.
    ASSERT_TRUE(t.allocate(1, 1, 1, c.type, c.encoding));
    if (c.type == TexelType::UInt8)
      *static_cast<std::uint8_t *>(t.data()) = static_cast<std::uint8_t>(c.code);
    else
      *static_cast<std::uint16_t *>(t.data()) = static_cast<std::uint16_t>(c.code);
    const Rgb got = image::sampleNearest(t, 0.5f, 0.5f);
    const std::string context = std::string(testsupport::texelTypeName(c.type)) +
                                (c.encoding == TexelEncoding::Srgb ? " sRGB" : " linear") +
                                " code " + std::to_string(c.code);
    // The expected value is computed in double and rounded once to float; the decoding must arrive
    // at that same float.
    EXPECT_EQ(got.r, static_cast<float>(c.expected)) << context;
    EXPECT_EQ(got.g, got.r) << context << ": grey fills every channel";
    EXPECT_EQ(got.b, got.r) << context;
  }
}

TEST(CompactTexture, LooksUpExactlyAsTheFloatTextureOfItsDecodedValues) {
  std::mt19937 rng(99u);
  std::uniform_real_distribution<float> coord(-0.2f, 1.2f);
  unsigned seed = 1;
  for (const TexelType type :
       {TexelType::UInt8, TexelType::UInt16, TexelType::Half, TexelType::Float})
    for (const TexelEncoding encoding : {TexelEncoding::Linear, TexelEncoding::Srgb})
      for (const int channels : {1, 3}) {
        // Each combination takes a new seed, so the sixteen textures do not share one sequence of
        // codes.
        const TypedTexture t = randomTexture(7, 5, channels, type, encoding, seed++);
        const std::string context = std::string(testsupport::texelTypeName(type)) +
                                    (encoding == TexelEncoding::Srgb ? " sRGB, " : " linear, ") +
                                    std::to_string(channels) + " channel(s)";
        EXPECT_EQ(t.compact.byteSize(), std::size_t{35} * static_cast<std::size_t>(channels) *
                                            Texture::bytesPerValue(type))
            << context << ": stored compactly";
        for (int i = 0; i < 300; ++i) {
          const float u = coord(rng), v = coord(rng);
          // Exact agreement after blending requires texels to be decoded to linear light before
          // they are weighted; blending sRGB codes first would give other values.
          expectRgb(image::sampleNearest(t.compact, u, v), image::sampleNearest(t.decoded, u, v),
                    "nearest, " + context + ", " + at(u, v));
          expectRgb(image::sampleBilinear(t.compact, u, v), image::sampleBilinear(t.decoded, u, v),
                    "bilinear, " + context + ", " + at(u, v));
        }
      }
}

TEST(TextureWindows, TheFrameBeyondTheTexelsIsClearAndOnlyBeyondBothDoLookupsClamp) {
  // Texel (x, y) is (x + 1, y + 1, 1): never black, so black is the frame beyond the texels.
  const auto labelled = [](int w, int h, int fx, int fy, int fw, int fh) {
    Image img;
    img.resize(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float *p = img.at(x, y);
        p[0] = static_cast<float>(x + 1);
        p[1] = static_cast<float>(y + 1);
        p[2] = 1.0f;
      }
    Texture t = texture(img);
    // The frame's origin is counted from the first texel, so -2, -1 starts the frame two columns
    // left of and one row above the texels. u and v then span the frame, not the texels.
    EXPECT_TRUE(t.setDisplayWindow(fx, fy, fw, fh));
    return t;
  };
  // A bounding box: 2x2 texels in columns 2-3 and rows 1-2 of an 8x4 frame.
  const Texture box = labelled(2, 2, -2, -1, 8, 4);
  // Overscan: 4x3 texels around a 2x1 frame at (1, 1).
  const Texture overscan = labelled(4, 3, 1, 1, 2, 1);
  // Overlapping: 2x2 texels, the frame 2x2 from their second column on.
  const Texture shifted = labelled(2, 2, 1, 0, 2, 2);
  const Rgb black = {0, 0, 0};
  struct Case {
    const char *what;
    const Texture &texture;
    float u, v;
    bool nearest;
    Rgb expected;
    float coverage;
  };
  // Positions are scaled by the frame and shifted by its origin. The box's edge case u = 4/8 lies
  // halfway between frame columns 3 and 4, which are texel column 1 and a clear one; in row 0 that
  // is half of (2, 1, 1), or (1, 0.5, 0.5), with coverage 0.5. Clamping works on the area spanned
  // by texels and frame together, so the shifted texture gives its first texel far to the left and
  // clear far to the right.
  const Case cases[] = {
      {"box: its first texel", box, 2.5f / 8, 1 - 1.5f / 4, true, {1, 1, 1}, 1},
      {"box: its last texel", box, 3.5f / 8, 1 - 2.5f / 4, true, {2, 2, 1}, 1},
      {"box: the frame around it is clear", box, 0.5f / 8, 1 - 0.5f / 4, true, black, 0},
      {"box: the frame beside it", box, 4.5f / 8, 1 - 1.5f / 4, true, black, 0},
      {"box: beyond the frame, clamped to its clear edge", box, -1.0f, 1 - 1.5f / 4, true, black,
       0},
      {"box: far beyond", box, 3.0f, -2.0f, true, black, 0},
      {"box: bilinear at its edge blends with clear",
       box,
       4.0f / 8,
       1 - 1.5f / 4,
       false,
       {1, 0.5f, 0.5f},
       0.5f},
      {"box: bilinear inside", box, 3.0f / 8, 1 - 1.5f / 4, false, {1.5f, 1, 1}, 1},
      {"overscan: the data beyond the frame", overscan, -0.25f, 0.5f, true, {1, 2, 1}, 1},
      {"overscan: beyond the data, clamped to it", overscan, -5.0f, 9.0f, true, {1, 1, 1}, 1},
      {"overscan: bilinear beyond, the edge texels", overscan, 4.0f, -3.0f, false, {4, 3, 1}, 1},
      {"shifted: the texels left of the frame", shifted, -0.25f, 0.75f, true, {1, 1, 1}, 1},
      {"shifted: the frame beyond the texels", shifted, 0.75f, 0.75f, true, black, 0},
      {"shifted: far left, clamped to the texels", shifted, -4.0f, 0.75f, true, {1, 1, 1}, 1},
      {"shifted: far right, clamped to the clear frame", shifted, 4.0f, 0.75f, true, black, 0},
  };
  for (const Case &c : cases) {
    const Rgb got = c.nearest ? image::sampleNearest(c.texture, c.u, c.v)
                              : image::sampleBilinear(c.texture, c.u, c.v);
    expectRgb(got, c.expected, c.what);
    EXPECT_EQ(image::sampleCoverage(c.texture, c.u, c.v, c.nearest), c.coverage) << c.what;
  }
  EXPECT_FALSE(box.coversDisplayWindow());
  EXPECT_FALSE(shifted.coversDisplayWindow());
  EXPECT_TRUE(overscan.coversDisplayWindow());
  // Without a display window set, the frame is the texels themselves, so coverage is 1 even far
  // outside and for NaN.
  EXPECT_EQ(image::sampleCoverage(texture(labelledImage(3, 3)), 7.0f, kNan, false), 1.0f);
}

TEST(ManyLookups, EachIsTheSingleLookupBitForBit) {
  // Every storage type, grey and RGB, with the frame as the texels, inside them (overscan) and
  // beyond them (a bounding box, a shifted frame), with and without an alpha to premultiply by.
  struct Window {
    const char *what;
    int x, y, w, h;
  };
  const Window windows[] = {{"the texels", 0, 0, 6, 5},
                            {"overscan", 1, 1, 3, 2},
                            {"a bounding box", -2, -1, 9, 8},
                            {"shifted", 2, 0, 6, 5}};
  std::mt19937 rng(7u);
  std::uniform_real_distribution<float> coord(-0.3f, 1.3f);
  std::vector<float> uv(500);
  for (float &c : uv)
    c = coord(rng);
  // Centres, edges and coordinates a lookup clamps or treats as texel 0.
  for (const float special : {0.0f, 1.0f, 0.5f, 1.0f / 6, kNan, kInf, -kInf, 1e30f, -1e30f})
    for (const float other : {0.25f, special}) {
      uv.push_back(special);
      uv.push_back(other);
      uv.push_back(other);
      uv.push_back(special);
    }
  const std::size_t count = uv.size() / 2;
  const auto bits = [](const Rgb &c) {
    std::uint32_t b[3];
    // Copying the three floats as integers makes the comparison stricter than ==: 0 and -0 differ,
    // and identical NaNs agree.
    std::memcpy(b, &c, sizeof b);
    return std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]);
  };
  unsigned seed = 1;
  for (const TexelType type :
       {TexelType::UInt8, TexelType::UInt16, TexelType::Half, TexelType::Float})
    for (const int channels : {1, 3})
      for (const Window &window : windows)
        for (const bool premultiply : {false, true}) {
          TypedTexture t = randomTexture(6, 5, channels, type, TexelEncoding::Srgb, seed++);
          ASSERT_TRUE(t.compact.setDisplayWindow(window.x, window.y, window.w, window.h));
          // The alpha has the same 6x5 texels as the colour, which a premultiplied lookup needs;
          // the last case below shows that a different size gives black.
          const TypedTexture alpha =
              randomTexture(6, 5, 1, TexelType::UInt8, TexelEncoding::Linear, seed++);
          const std::string context = std::string(testsupport::texelTypeName(type)) + ", " +
                                      std::to_string(channels) + " channel(s), the frame " +
                                      window.what + (premultiply ? ", premultiplied" : "");
          for (const bool nearest : {true, false}) {
            std::vector<Rgb> many(count);
            if (premultiply)
              (nearest ? image::samplePremultipliedNearestMany
                       : image::samplePremultipliedBilinearMany)(t.compact, alpha.compact,
                                                                 uv.data(), count, many.data());
            else
              (nearest ? image::sampleNearestMany : image::sampleBilinearMany)(t.compact, uv.data(),
                                                                               count, many.data());
            for (std::size_t i = 0; i < count; ++i) {
              const float u = uv[2 * i], v = uv[2 * i + 1];
              const Rgb one =
                  premultiply
                      ? (nearest
                             ? image::samplePremultipliedNearest(t.compact, alpha.compact, u, v)
                             : image::samplePremultipliedBilinear(t.compact, alpha.compact, u, v))
                      : (nearest ? image::sampleNearest(t.compact, u, v)
                                 : image::sampleBilinear(t.compact, u, v));
              // Fatal, so that one broken path stops at its first differing pair instead of
              // reporting thousands.
              ASSERT_EQ(bits(many[i]), bits(one))
                  << (nearest ? "nearest, " : "bilinear, ") << context << ", " << at(u, v);
            }
          }
        }
  // An empty texture, and an alpha of another size, give black to every pair, as one lookup does.
  std::vector<Rgb> many(count, Rgb{1.0f, 1.0f, 1.0f});
  // The buffer starts out white, so black afterwards proves that the call wrote every element and
  // did not merely return early.
  image::sampleBilinearMany(Texture(), uv.data(), count, many.data());
  for (const Rgb &c : many)
    ASSERT_EQ(bits(c), bits(Rgb{0.0f, 0.0f, 0.0f}));
  const TypedTexture small = randomTexture(2, 2, 1, TexelType::UInt8, TexelEncoding::Linear, 1);
  const TypedTexture big = randomTexture(3, 2, 3, TexelType::UInt8, TexelEncoding::Linear, 2);
  // Refilled with white because the previous call left it black, which would let the next check
  // pass even if nothing were written.
  std::fill(many.begin(), many.end(), Rgb{1.0f, 1.0f, 1.0f});
  image::samplePremultipliedNearestMany(big.compact, small.compact, uv.data(), count, many.data());
  for (const Rgb &c : many)
    ASSERT_EQ(bits(c), bits(Rgb{0.0f, 0.0f, 0.0f}));
}
