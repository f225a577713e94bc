// SPDX-License-Identifier: Apache-2.0
// ST maps rendered with the "uv" texture: the distortion map holds remapRadial's pair exactly, the
// inverse map holds pairs that the warp carries back onto their pixel, and an image warped and
// then rendered through the inverse comes back.

#include "radial/inverse_warp.h"
#include "radial_remap.h"
#include "render/renderer.h"
#include "testsupport/float_bits.h"
#include "testsupport/module_fixture.h"
#include "testsupport/test_images.h"
#include "testsupport/warp_network.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

using image::Image;
using image::Rgb;
using render::Renderer;
using render::RenderSettings;
using testsupport::bitsOf;
using testsupport::pixelCentre;
using testsupport::WarpNetwork;
using textures::TextureFilter;

namespace {

// Renders warp networks for each coefficient pair of one table and checks the pixels against
// values obtained without the renderer. The fixture turns coefficients into a network and a
// network into an image, so the tests differ in texture, direction and tolerance. The two map
// tests compare coordinates and use the blue channel to tell mapped pixels from filled ones. The
// round trip compares colours, feeding the first render to the second as its texture, and asks the
// inverse function which pixels count.
const float kEps = std::numeric_limits<float>::epsilon();

struct Coefficients {
  const char *name;
  float a, b;
};
// The radius maps to r + a r^2 + b r^3, which stops growing where 1 + 2ar + 3br^2 = 0. For (2, -2)
// that is r = (4 + sqrt(40)) / 12, about 0.86, inside the unit circle; the defaults turn at about
// 1.31, outside it, and the pincushion pair never does.
const Coefficients kCoefficients[] = {
    {"node defaults", 0.5f, -0.45f},
    {"pincushion", -0.8f, 0.6f},
    {"folds at 0.86", 2.0f, -2.0f},
};

class StMap : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(testsupport::moduleLoaded()); }

  static Image render(const WarpNetwork &network, int w, int h, double overscan) {
    RenderSettings settings;
    settings.width = w;
    settings.height = h;
    settings.overscan = overscan;
    // Small enough for these images to span several tiles and end in partial ones: a width of 67
    // is four tiles and 3 pixels.
    settings.tileSize = 16;
    Image out;
    std::string error;
    EXPECT_TRUE(Renderer(testsupport::networksOf(network), settings).render(out, error)) << error;
    return out;
  }

  // With this texture a covered pixel's red and green are the coordinates at which the texture was
  // looked up, and its blue is 1.
  static WarpNetwork uvNetwork(const Coefficients &c, bool inverse) {
    WarpNetwork network;
    network.texture = testsupport::uvTexture();
    network.firstOrder = c.a;
    network.secondOrder = c.b;
    network.inverse = inverse;
    return network;
  }
};

std::string pixel(int i, int j, const float *p) {
  std::ostringstream s;
  // Nine significant digits are enough to tell any two different floats apart.
  s.precision(9);
  s << "pixel (" << i << ", " << j << ") = (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
  return s.str();
}

TEST_F(StMap, DistortionMapHoldsTheWarpedPairBitForBitAndBlueMarksCoverage) {
  const int w = 67, h = 45;
  for (const Coefficients &c : kCoefficients)
    for (const double overscan : {0.0, 0.3, 1.0})
      for (const bool withFill : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", overscan " + std::to_string(overscan) +
                     (withFill ? ", fill colour" : ", default fill"));
        WarpNetwork network = uvNetwork(c, false);
        const Rgb fill = withFill ? Rgb{0.25f, 0.5f, 0.75f} : Rgb{0.0f, 0.0f, 0.0f};
        if (withFill)
          network.fill = fill;
        const Image map = render(network, w, h, overscan);
        int covered = 0;
        for (int j = 0; j < h; ++j)
          for (int i = 0; i < w; ++i) {
            // Needs the size and overscan given to the render, or the expected pair belongs to
            // another point.
            const std::array<float, 2> q = pixelCentre(i, j, w, h, overscan);
            const RadialRemap m = remapRadial(q[0], q[1], c.a, c.b);
            const float *p = map.at(i, j);
            const Rgb want = m.outside ? fill : Rgb{m.u, m.v, 1.0f};
            covered += m.outside ? 0 : 1;
            // Comparing bits is stricter than comparing values: 0 and -0 are equal as floats but
            // differ here.
            ASSERT_EQ(bitsOf(p[0]), bitsOf(want.r)) << pixel(i, j, p);
            ASSERT_EQ(bitsOf(p[1]), bitsOf(want.g)) << pixel(i, j, p);
            ASSERT_EQ(bitsOf(p[2]), bitsOf(want.b)) << pixel(i, j, p);
          }
        // Both outcomes must occur, or one side of the choice above went untested.
        EXPECT_GT(covered, 0);
        EXPECT_LT(covered, w * h);
      }
}

TEST_F(StMap, InverseMapIsCarriedBackOntoItsPixelCentresWhereverCovered) {
  const int w = 71, h = 53;
  for (const Coefficients &c : kCoefficients)
    for (const double overscan : {0.0, 0.2}) {
      SCOPED_TRACE(std::string(c.name) + ", overscan " + std::to_string(overscan));
      const Image map = render(uvNetwork(c, true), w, h, overscan);
      // The largest radius the warp can produce from the growing branch within the unit circle: 1
      // + 0.5 - 0.45 = 1.05 for the defaults, 1 - 0.8 + 0.6 = 0.8 for the pincushion pair, and
      // about 1.067 for the folding pair, taken at its turning point.
      const double reach = [&] {
        const double r = std::fmin(radial::growingBranchEnd(c.a, c.b), 1.0);
        return r + c.a * r * r + c.b * r * r * r;
      }();
      int covered = 0;
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
          const std::array<float, 2> q = pixelCentre(i, j, w, h, overscan);
          const float *p = map.at(i, j);
          const double du = q[0] - 0.5, dv = q[1] - 0.5;
          // Twice the distance from the centre, so the middle of an edge of the unit square is at
          // radius 1.
          const double rho = 2.0 * std::sqrt(du * du + dv * dv);
          if (p[2] == 0.0f) {
            // The default black fill: no preimage on the growing branch within the unit circle.
            EXPECT_GT(rho, reach * (1.0 - 1e-12)) << pixel(i, j, p);
            EXPECT_EQ(p[0], 0.0f) << pixel(i, j, p);
            continue;
          }
          // Blue must be exactly 0 or 1, so a pixel that blends map and fill stops the test.
          ASSERT_EQ(p[2], 1.0f) << pixel(i, j, p);
          ++covered;
          const RadialRemap forward = remapRadial(p[0], p[1], c.a, c.b);
          EXPECT_FALSE(forward.radius > 1.0f) << pixel(i, j, p);
          // An absolute bound of 2^-23, about 1.2e-7, while without overscan a pixel is 1/71,
          // about 0.014, wide.
          EXPECT_LE(std::fabs(forward.u - q[0]), kEps)
              << pixel(i, j, p) << " lands at u " << forward.u << ", not " << q[0];
          EXPECT_LE(std::fabs(forward.v - q[1]), kEps)
              << pixel(i, j, p) << " lands at v " << forward.v << ", not " << q[1];
        }
      EXPECT_GT(covered, w * h / 10);
      EXPECT_LT(covered, w * h);
    }
}

TEST_F(StMap, ForwardThenInverseGivesTheTextureBack) {
  const int size = 128;
  const Image texture = testsupport::smoothImage(size, size);
  const image::Texture texels = image::Texture::fromImage(texture);
  for (const Coefficients &c : kCoefficients) {
    SCOPED_TRACE(c.name);
    WarpNetwork forward;
    forward.texture = testsupport::imageTexture(texels, TextureFilter::Bilinear);
    forward.firstOrder = c.a;
    forward.secondOrder = c.b;
    const Image warped = render(forward, size, size, 0.0);
    const image::Texture warpedTexels = image::Texture::fromImage(warped);
    // Copies the forward network so that the coefficients stay equal; only the texture and the
    // direction change.
    WarpNetwork inverse = forward;
    inverse.texture = testsupport::imageTexture(warpedTexels, TextureFilter::Bilinear);
    inverse.inverse = true;
    const Image back = render(inverse, size, size, 0.0);

    // Inside the region both renders cover, away from its edge by a few pixels (the bilinear
    // lookups there reach the fill), the round trip differs from the texture only by the two
    // bilinear resamplings of a smooth function; the warped image alone differs by far more.
    double worstBack = 0.0, worstWarped = 0.0;
    int compared = 0;
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i) {
        const std::array<float, 2> q = pixelCentre(i, j, size, size);
        const double du = q[0] - 0.5, dv = q[1] - 0.5;
        // Half the width is 64 pixels, so stopping at 0.94 stays 0.06 * 64 = 3.84 pixels inside
        // the unit circle. The second condition drops pixels without a preimage, as beyond radius
        // 0.8 for the pincushion pair.
        if (2.0 * std::sqrt(du * du + dv * dv) > 0.94 ||
            radial::inverseRemapRadial(q[0], q[1], c.a, c.b).outside)
          continue;
        ++compared;
        for (int channel = 0; channel < 3; ++channel) {
          const double want = texture.at(i, j)[channel];
          worstBack = std::fmax(worstBack, std::fabs(back.at(i, j)[channel] - want));
          worstWarped = std::fmax(worstWarped, std::fabs(warped.at(i, j)[channel] - want));
        }
      }
    // Without enough pixels the next check would mean little: with none compared, worstBack would
    // still be 0. The floor here is 2048.
    EXPECT_GT(compared, size * size / 8);
    EXPECT_LT(worstBack, 2e-3);
    // Shows that the warp really moved the image; a warp that did nothing would pass the round
    // trip as well.
    EXPECT_GT(worstWarped, 0.1);
  }
}

} // namespace
