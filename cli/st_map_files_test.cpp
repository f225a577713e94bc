// SPDX-License-Identifier: Apache-2.0
// ST maps as files: radialwarp-render writes them as float OpenEXR, and OpenImageIO's own
// `oiiotool --st_warp` (OIIOTOOL_COMMAND), applying them, reproduces the renderer's bilinear
// renders. Both programs run as separate processes.

#include "image/image.h"
#include "radial_remap.h"
#include "testsupport/float_bits.h"
#include "testsupport/module_fixture.h"
#include "testsupport/program_run.h"
#include "testsupport/temporary_folder.h"
#include "testsupport/test_images.h"
#include "testsupport/warp_network.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using image::Image;

namespace {

using testsupport::bitsOf;
using testsupport::runProgram;

const float kEps = std::numeric_limits<float>::epsilon();

int runRenderer(std::vector<std::string> args) {
  args.insert(args.begin(), RADIALWARP_RENDER_COMMAND);
  args.push_back("--quiet");
  return runProgram(args);
}

::testing::AssertionResult readImage(const std::string &path, Image &image,
                                     OIIO::TypeDesc *stored = nullptr) {
  auto in = OIIO::ImageInput::open(path);
  if (!in)
    return ::testing::AssertionFailure() << path << ": " << OIIO::geterror();
  const OIIO::ImageSpec &spec = in->spec();
  if (spec.nchannels < 3)
    return ::testing::AssertionFailure() << path << ": " << spec.nchannels << " channels";
  if (stored != nullptr)
    *stored = spec.format;
  image.resize(spec.width, spec.height);
  if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, image.rgb.data()))
    return ::testing::AssertionFailure() << path << ": " << in->geterror();
  return ::testing::AssertionSuccess();
}

void writeFloatExr(const std::string &path, const Image &image) {
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out) << OIIO::geterror();
  OIIO::ImageSpec spec(image.width, image.height, 3, OIIO::TypeDesc::FLOAT);
  ASSERT_TRUE(out->open(path, spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, image.rgb.data())) << out->geterror();
  ASSERT_TRUE(out->close()) << out->geterror();
}

std::string at(int i, int j) {
  return "pixel (" + std::to_string(i) + ", " + std::to_string(j) + ")";
}

class StMapFiles : public ::testing::Test {
protected:
  testsupport::TemporaryFolder dir{"radialwarp_stmap_test"};
};

#define REQUIRE_OIIOTOOL()                                                                         \
  if (std::string(OIIOTOOL_COMMAND).empty())                                                       \
  GTEST_FAIL() << "oiiotool was not found when configuring: install the Debian package "           \
                  "openimageio-tools (tools/install-deps.sh), then configure again"

} // namespace

TEST_F(StMapFiles, DistortionMapAppliedByOiiotoolIsTheBilinearRender) {
  REQUIRE_OIIOTOOL();
  // oiiotool writes the part the plate and the map have in common, so both are 120x90 (the
  // overscanned map then samples the plate at a lower density).
  const Image texture = testsupport::smoothImage(120, 90);
  writeFloatExr(dir.file("texture.exr"), texture);
  for (const double overscan : {0.0, 0.15}) {
    SCOPED_TRACE("overscan " + std::to_string(overscan));
    const std::vector<std::string> common = {
        "--size", "120x90",     "--first-order",          "0.3",     "--second-order",
        "-0.2",   "--overscan", std::to_string(overscan), "--depth", "float"};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--texture", "uv", "-o", dir.file("map.exr")});
    ASSERT_EQ(runRenderer(args), 0);
    args = common;
    args.insert(args.end(), {"--texture", dir.file("texture.exr"), "-o", dir.file("render.exr")});
    ASSERT_EQ(runRenderer(args), 0);
    // An overscanned map's border is data beyond its display window; oiiotool lays its result on
    // the plate's pixels, so the map is given to it as one image, as docs/stmaps.md does.
    ASSERT_EQ(runProgram({OIIOTOOL_COMMAND, dir.file("map.exr"), "--origin", "+0+0", "--fullsize",
                          "120x90+0+0", "-d", "float", "-o", dir.file("whole.exr")}),
              0);
    ASSERT_EQ(runProgram({OIIOTOOL_COMMAND, dir.file("texture.exr"), dir.file("whole.exr"),
                          "--st_warp:filter=triangle:flip_t=1", "-d", "float", "-o",
                          dir.file("warped.exr")}),
              0);
    // The masked form docs/stmaps.md gives: the warped image times the map's blue.
    ASSERT_EQ(runProgram({OIIOTOOL_COMMAND, dir.file("warped.exr"), dir.file("whole.exr"), "--ch",
                          "B,B,B", "--mul", "-d", "float", "-o", dir.file("masked.exr")}),
              0);

    Image map, rendered, warped, masked;
    OIIO::TypeDesc stored;
    ASSERT_TRUE(readImage(dir.file("map.exr"), map, &stored));
    EXPECT_EQ(stored, OIIO::TypeDesc::FLOAT);
    ASSERT_TRUE(readImage(dir.file("render.exr"), rendered));
    ASSERT_TRUE(readImage(dir.file("warped.exr"), warped));
    ASSERT_TRUE(readImage(dir.file("masked.exr"), masked));
    ASSERT_EQ(map.width, 120);
    ASSERT_EQ(map.height, 90);
    int covered = 0;
    for (int j = 0; j < map.height; ++j)
      for (int i = 0; i < map.width; ++i) {
        const std::array<float, 2> q =
            testsupport::pixelCentre(i, j, map.width, map.height, overscan);
        const RadialRemap m = remapRadial(q[0], q[1], 0.3f, -0.2f);
        const float *p = map.at(i, j);
        // The file holds the node's float pair bit for bit (and black beyond the circle).
        ASSERT_EQ(bitsOf(p[0]), bitsOf(m.outside ? 0.0f : m.u)) << at(i, j);
        ASSERT_EQ(bitsOf(p[1]), bitsOf(m.outside ? 0.0f : m.v)) << at(i, j);
        ASSERT_EQ(p[2], m.outside ? 0.0f : 1.0f) << at(i, j);
        covered += m.outside ? 0 : 1;
        // Within half a texel of the plate's edge oiiotool blends with black where the renderer
        // clamps to the edge texel; elsewhere the two bilinear lookups agree.
        const double x = static_cast<double>(p[0]) * texture.width;
        const double y = (1.0 - static_cast<double>(p[1])) * texture.height;
        const bool inner =
            x >= 0.5 && x <= texture.width - 0.5 && y >= 0.5 && y <= texture.height - 0.5;
        for (int c = 0; c < 3; ++c) {
          const float want = rendered.at(i, j)[c];
          if (!m.outside && inner) {
            EXPECT_NEAR(warped.at(i, j)[c], want, 4.0f * kEps) << at(i, j) << " channel " << c;
          }
          if (m.outside || inner) {
            EXPECT_NEAR(masked.at(i, j)[c], want, 4.0f * kEps) << at(i, j) << " channel " << c;
          }
        }
      }
    EXPECT_GT(covered, map.width * map.height / 3);
  }
}

TEST_F(StMapFiles, MapsAreDataAtEveryDepth) {
  // The same distortion map at each output depth: the values themselves, quantised at 8 and 16
  // bits, rounded at half, never sRGB-encoded (which would move 0.5 to about 0.735).
  struct Case {
    const char *file;
    const char *depth; ///< "" for the format's default
    double step;       ///< the quantisation (0: float, exact; < 0: half)
  };
  const Case cases[] = {
      {"map.exr", "float", 0.0},   {"map-half.exr", "", -1.0},     {"map16.png", "16", 1.0 / 65535},
      {"map8.png", "", 1.0 / 255}, {"map16.tif", "", 1.0 / 65535},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"--texture", "uv", "--size", "40x30", "-o", dir.file(c.file)};
    if (*c.depth != '\0')
      args.insert(args.end(), {"--depth", c.depth});
    ASSERT_EQ(runRenderer(args), 0);
    Image map;
    ASSERT_TRUE(readImage(dir.file(c.file), map));
    for (int j = 0; j < map.height; ++j)
      for (int i = 0; i < map.width; ++i) {
        const std::array<float, 2> q = testsupport::pixelCentre(i, j, map.width, map.height, 0.0);
        const RadialRemap m = remapRadial(q[0], q[1], 0.5f, -0.45f);
        const float want[3] = {m.outside ? 0.0f : m.u, m.outside ? 0.0f : m.v,
                               m.outside ? 0.0f : 1.0f};
        for (int ch = 0; ch < 3; ++ch) {
          const double tolerance = c.step > 0.0   ? c.step / 2 + 1e-7
                                   : c.step < 0.0 ? std::ldexp(std::fabs(want[ch]), -11)
                                                  : 0.0;
          ASSERT_LE(std::fabs(map.at(i, j)[ch] - want[ch]), tolerance)
              << at(i, j) << " channel " << ch;
        }
      }
  }
}

TEST_F(StMapFiles, UndistortionMapUndoesTheDistortionMapInOiiotool) {
  REQUIRE_OIIOTOOL();
  const Image texture = testsupport::smoothImage(128, 128);
  writeFloatExr(dir.file("texture.exr"), texture);
  ASSERT_EQ(runRenderer({"--texture", "uv", "--size", "128x128", "--depth", "float", "-o",
                         dir.file("distort.exr")}),
            0);
  ASSERT_EQ(runRenderer({"--texture", "uv", "--inverse", "--size", "128x128", "--depth", "float",
                         "-o", dir.file("undistort.exr")}),
            0);
  ASSERT_EQ(runProgram({OIIOTOOL_COMMAND, dir.file("texture.exr"), dir.file("distort.exr"),
                        "--st_warp:filter=triangle:flip_t=1", "-d", "float", "-o",
                        dir.file("distorted.exr")}),
            0);
  ASSERT_EQ(
      runProgram({OIIOTOOL_COMMAND, dir.file("distorted.exr"), dir.file("undistort.exr"),
                  "--st_warp:filter=triangle:flip_t=1", "-d", "float", "-o", dir.file("back.exr")}),
      0);
  Image distorted, back, undistort;
  ASSERT_TRUE(readImage(dir.file("distorted.exr"), distorted));
  ASSERT_TRUE(readImage(dir.file("back.exr"), back));
  ASSERT_TRUE(readImage(dir.file("undistort.exr"), undistort));
  double worstBack = 0.0, worstDistorted = 0.0;
  int compared = 0;
  for (int j = 0; j < 128; ++j)
    for (int i = 0; i < 128; ++i) {
      const std::array<float, 2> q = testsupport::pixelCentre(i, j, 128, 128, 0.0);
      const double du = q[0] - 0.5, dv = q[1] - 0.5;
      // Inside the inscribed circle, a few pixels from its edge, where both maps cover.
      if (2.0 * std::sqrt(du * du + dv * dv) > 0.94 || undistort.at(i, j)[2] != 1.0f)
        continue;
      ++compared;
      for (int c = 0; c < 3; ++c) {
        const double want = texture.at(i, j)[c];
        worstBack = std::fmax(worstBack, std::fabs(back.at(i, j)[c] - want));
        worstDistorted = std::fmax(worstDistorted, std::fabs(distorted.at(i, j)[c] - want));
      }
    }
  EXPECT_GT(compared, 128 * 128 / 2);
  EXPECT_LT(worstBack, 2e-3);
  EXPECT_GT(worstDistorted, 0.05);
}
