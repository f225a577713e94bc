// SPDX-License-Identifier: Apache-2.0
#include "lens/lens_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

lens::Shot canonAt24(std::size_t width, std::size_t height) {
  lens::Shot shot;
  shot.lensMaker = "Canon";
  shot.lensModel = "Canon EF 24mm f/1.4L II USM";
  shot.focal = 24;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  return shot;
}

TEST(LensDatabase, MapsArePixelCentresSymmetricAboutThePlatesCentre) {
  // lensfun counts a pixel's centre at its whole index; the maps put it half a pixel further,
  // as the renderer does: the plate's centre (W/2, H/2) stays put, and mirrored pixels map to
  // mirrored points.
  constexpr std::size_t w = 64, h = 36;
  const auto distortion = lens::LensDatabase().open(canonAt24(w, h));
  for (const bool undistort : {true, false}) {
    SCOPED_TRACE(undistort ? "undistort" : "distort");
    std::vector<double> top(2 * w), bottom(2 * w);
    for (std::size_t j = 0; j < h / 2; ++j) {
      if (undistort) {
        distortion->undistortRow(static_cast<int>(j), top.data());
        distortion->undistortRow(static_cast<int>(h - 1 - j), bottom.data());
      } else {
        distortion->distortRow(static_cast<int>(j), top.data());
        distortion->distortRow(static_cast<int>(h - 1 - j), bottom.data());
      }
      for (std::size_t i = 0; i < w; ++i) {
        EXPECT_NEAR(top[2 * i] + bottom[2 * (w - 1 - i)], static_cast<double>(w), 1e-3)
            << i << "," << j;
        EXPECT_NEAR(top[2 * i + 1] + bottom[2 * (w - 1 - i) + 1], static_cast<double>(h), 1e-3)
            << i << "," << j;
      }
    }
    // A barrel lens: its correction reads the corner pixel's point inwards, its distortion
    // outwards.
    std::vector<double> row(2 * w);
    if (undistort)
      distortion->undistortRow(0, row.data());
    else
      distortion->distortRow(0, row.data());
    EXPECT_EQ(row[0] > 0.5, undistort);
    EXPECT_EQ(row[1] > 0.5, undistort);
  }
  EXPECT_EQ(distortion->lens().distortionModel, "ptlens");
  EXPECT_DOUBLE_EQ(distortion->cropFactor(), distortion->lens().cropFactor);
}

TEST(LensDatabase, ListsLensesHoldingEveryWordOfThePattern) {
  const lens::LensDatabase database;
  const std::vector<lens::LensInfo> found = database.list("CANON 24mm   f/1.4l");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].model, "Canon EF 24mm f/1.4L II USM");
  EXPECT_EQ(found[1].model, "Canon EF 24mm f/1.4L USM");
  EXPECT_EQ(found[0].minFocal, 24);
  EXPECT_GT(database.list("").size(), 1000u);
}

} // namespace
