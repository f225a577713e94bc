// SPDX-License-Identifier: Apache-2.0
// Renders with lenses of the lensfun database against lensfun's own modifier: the coefficients
// radialwarp-fit gives for a lens, rendered by radialwarp-render with the same canvas, must show
// every pixel of the plate where lensfun's correction shows it, within the error the fit reports.
#include "cli/fit_command.h"
#include "lens/lens_database.h"
#include "testsupport/program_run.h"
#include "testsupport/temporary_folder.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// The docs' example lens is a lens of the user's own lensfun database, in the documentation's
/// folder (set before GLib first looks).
const bool kUserLenses = setenv("XDG_DATA_HOME", RADIALWARP_DOCS_LENSES, 1) == 0;

using testsupport::runProgram;
using testsupport::TemporaryFolder;

/// The undistorting node radialwarp-fit --json fits for a lens: its coefficients as printed, and
/// its worst error in pixels over the plate.
struct Undistort {
  std::string a, b;
  double worst = 0;
};

Undistort fitLens(const std::vector<std::string> &args) {
  std::istringstream in;
  std::ostringstream out, err;
  std::vector<std::string> all = args;
  all.push_back("--json");
  EXPECT_EQ(cli::runFitCommand(all, in, out, err), 0) << err.str();
  const std::string json = out.str();
  const auto after = [&](const std::string &key, std::size_t from) {
    const std::size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos)
      return std::string();
    const std::size_t start = at + key.size() + 4;
    return json.substr(start, json.find_first_of(",}", start) - start);
  };
  const std::size_t undistort = json.find("\"undistort\"");
  Undistort u;
  u.a = after("first_order", undistort);
  u.b = after("second_order", undistort);
  u.worst = std::strtod(after("worst", undistort).c_str(), nullptr);
  EXPECT_GT(u.worst, 0.0) << json;
  return u;
}

/// A float RGB image as OpenImageIO reads it.
struct Rgb {
  int width = 0, height = 0;
  std::vector<float> values;
};

::testing::AssertionResult readImage(const std::string &path, Rgb &image) {
  auto in = OIIO::ImageInput::open(path);
  if (!in)
    return ::testing::AssertionFailure() << path << ": " << OIIO::geterror();
  image.width = in->spec().width;
  image.height = in->spec().height;
  image.values.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, image.values.data()))
    return ::testing::AssertionFailure() << path << ": " << in->geterror();
  return ::testing::AssertionSuccess();
}

struct Lens {
  const char *maker, *model;
  const char *focal;
};

/// The docs' example lens, and two of Debian's database: a ptlens prime and a poly3 one.
const Lens kLenses[] = {
    {"radialWarp docs", "Brown k1 -0.08 k2 0.01", "50"},
    {"Canon", "Canon EF 24mm f/1.4L II USM", "24"},
    {"Sigma", "Sigma 24mm f/1.4 DG HSM [A]", "24"},
};

/// lensfun's correction of `lens` on a width x height plate.
std::unique_ptr<lens::PlateDistortion> lensfunCorrection(const Lens &lens, int width, int height) {
  lens::Shot shot;
  shot.lensMaker = lens.maker;
  shot.lensModel = lens.model;
  shot.focal = std::strtod(lens.focal, nullptr);
  shot.width = width;
  shot.height = height;
  return lens::LensDatabase().open(shot);
}

TEST(LensRender, DiagonalCanvasRenderFollowsLensfunsCorrectionWithinTheFitsWorstError) {
  constexpr int kWidth = 1920, kHeight = 1080;
  TemporaryFolder dir("radialwarp_lens_render_test");
  for (const Lens &lens : kLenses) {
    SCOPED_TRACE(lens.model);
    const Undistort fitted = fitLens({"--lens", lens.maker, lens.model, "--focal", lens.focal,
                                      "--size", "1920x1080", "--canvas", "diagonal"});
    const std::string &a = fitted.a, &b = fitted.b;
    const double worst = fitted.worst;

    // The renderer's own map of the network: for each pixel, the plate's point it shows.
    const std::string map = dir.file("map.exr");
    ASSERT_EQ(runProgram({RADIALWARP_RENDER_COMMAND, "--texture", "uv", "--canvas", "diagonal",
                          "--size", "1920x1080", "--first-order", a, "--second-order", b, "--depth",
                          "float", "--quiet", "-o", map}),
              0);
    Rgb rendered;
    ASSERT_TRUE(readImage(map, rendered));
    ASSERT_EQ(rendered.width, kWidth);

    const std::unique_ptr<lens::PlateDistortion> distortion =
        lensfunCorrection(lens, kWidth, kHeight);
    std::vector<double> xy(2 * static_cast<std::size_t>(kWidth));
    double largest = 0;
    long long fill = 0;
    for (int j = 0; j < kHeight; ++j) {
      distortion->undistortRow(j, xy.data());
      for (int i = 0; i < kWidth; ++i) {
        const float *p = &rendered.values[(static_cast<std::size_t>(j) * kWidth + i) * 3];
        fill += p[2] != 1.0f;
        const double dx = static_cast<double>(p[0]) * kWidth - xy[2 * static_cast<std::size_t>(i)];
        const double dy = (1.0 - static_cast<double>(p[1])) * kHeight - xy[2 * i + 1];
        largest = std::max(largest, std::hypot(dx, dy));
      }
    }
    EXPECT_EQ(fill, 0) << "the plate's corners are covered";
    // The fit's figure is that of the very floats the nodes compute; the map's floats add a
    // rounding of its own (an ulp of 1 is 1.2e-7 of the plate).
    EXPECT_LE(largest, worst + 1e-3);
    EXPECT_GE(largest, worst - 5e-3);

    // The inverse, rendered with --canvas, covers the whole plate; on the frame it does not.
    for (const bool canvas : {true, false}) {
      std::vector<std::string> args = {RADIALWARP_RENDER_COMMAND,
                                       "--texture",
                                       "uv",
                                       "--inverse",
                                       "--size",
                                       "1920x1080",
                                       "--first-order",
                                       a,
                                       "--second-order",
                                       b,
                                       "--depth",
                                       "float",
                                       "--quiet",
                                       "-o",
                                       map};
      if (canvas)
        args.insert(args.end(), {"--canvas", "diagonal"});
      ASSERT_EQ(runProgram(args), 0);
      ASSERT_TRUE(readImage(map, rendered));
      long long uncovered = 0;
      for (std::size_t k = 2; k < rendered.values.size(); k += 3)
        uncovered += rendered.values[k] != 1.0f;
      if (canvas)
        EXPECT_EQ(uncovered, 0);
      else
        EXPECT_GT(uncovered, 1000);
    }
  }
}

TEST(LensRender, APlateRenderedThroughTheCanvasIsLensfunsCorrectionOfIt) {
  // A plate whose red is its column and green its row, in pixels over the size: bilinear
  // lookups reproduce such a ramp exactly, so the render's values are the points it read.
  constexpr int kWidth = 1920, kHeight = 1080;
  TemporaryFolder dir("radialwarp_lens_render_test");
  const std::string plate = dir.file("plate.exr");
  {
    std::vector<float> values(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int j = 0; j < kHeight; ++j)
      for (int i = 0; i < kWidth; ++i) {
        float *p = &values[(static_cast<std::size_t>(j) * kWidth + i) * 3];
        p[0] = static_cast<float>((i + 0.5) / kWidth);
        p[1] = static_cast<float>((j + 0.5) / kHeight);
        p[2] = 0.5f;
      }
    auto output = OIIO::ImageOutput::create(plate);
    ASSERT_TRUE(output);
    ASSERT_TRUE(output->open(plate, OIIO::ImageSpec(kWidth, kHeight, 3, OIIO::TypeDesc::FLOAT)));
    ASSERT_TRUE(output->write_image(OIIO::TypeDesc::FLOAT, values.data()));
    ASSERT_TRUE(output->close());
  }
  const Lens &lens = kLenses[1];
  const Undistort fitted = fitLens({"--lens", lens.maker, lens.model, "--focal", lens.focal,
                                    "--size", "1920x1080", "--canvas", "diagonal"});
  const std::string rendered = dir.file("undistorted.exr");
  ASSERT_EQ(runProgram({RADIALWARP_RENDER_COMMAND, "--texture", plate, "--canvas", "diagonal",
                        "--first-order", fitted.a, "--second-order", fitted.b, "--depth", "float",
                        "--quiet", "-o", rendered}),
            0);
  Rgb image;
  ASSERT_TRUE(readImage(rendered, image));
  ASSERT_EQ(image.width, kWidth); // the plate's own size, read from it for the canvas too
  const std::unique_ptr<lens::PlateDistortion> distortion =
      lensfunCorrection(lens, kWidth, kHeight);
  std::vector<double> xy(2 * static_cast<std::size_t>(kWidth));
  double largest = 0;
  for (int j = 0; j < kHeight; ++j) {
    distortion->undistortRow(j, xy.data());
    for (int i = 0; i < kWidth; ++i) {
      const float *p = &image.values[(static_cast<std::size_t>(j) * kWidth + i) * 3];
      largest = std::max(largest, std::hypot(p[0] * kWidth - xy[2 * static_cast<std::size_t>(i)],
                                             p[1] * kHeight - xy[2 * i + 1]));
    }
  }
  EXPECT_LE(largest, fitted.worst + 2e-3);
}

} // namespace
