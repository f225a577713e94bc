// SPDX-License-Identifier: Apache-2.0
#include "fit/plate_fit.h"

#include "radial/canvas.h"
#include "radial_remap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fit::PixelSize;
using fit::PlateFit;
using radial::CanvasKind;

/// The map of a node (a, b) on `canvas` over a plate, in pixels, as PlateRowMap gives it.
fit::PlateRowMap nodeMap(float a, float b, PixelSize plate, const radial::Canvas &canvas) {
  return [=](int row, double *xy) {
    for (int i = 0; i < plate.width; ++i) {
      const double u = (i + 0.5) / plate.width, v = 1.0 - (row + 0.5) / plate.height;
      const RadialRemap r =
          remapRadial(static_cast<float>(u * canvas.repeatU + canvas.offsetU),
                      static_cast<float>(v * canvas.repeatV + canvas.offsetV), a, b);
      xy[2 * static_cast<std::ptrdiff_t>(i)] =
          ((r.u - canvas.offsetU) / canvas.repeatU) * plate.width;
      xy[2 * i + 1] = (1.0 - (r.v - canvas.offsetV) / canvas.repeatV) * plate.height;
    }
  };
}

/// A Brown-Conrady lens (k1, k2, radius normalised by half the plate's width), undistorted point
/// to distorted one: the map of the node that undistorts the plate.
fit::PlateRowMap brownMap(double k1, double k2, PixelSize plate) {
  return [=](int row, double *xy) {
    const double half = plate.width / 2.0;
    for (int i = 0; i < plate.width; ++i) {
      const double x = (i + 0.5 - half) / half, y = (row + 0.5 - plate.height / 2.0) / half;
      const double r2 = x * x + y * y, f = 1 + k1 * r2 + k2 * r2 * r2;
      xy[2 * static_cast<std::ptrdiff_t>(i)] = x * f * half + half;
      xy[2 * i + 1] = y * f * half + plate.height / 2.0;
    }
  };
}

TEST(PlateFit, RecoversTheNodeItselfOnEveryCanvas) {
  const PixelSize plate{320, 180};
  for (const CanvasKind kind : {CanvasKind::Frame, CanvasKind::Width, CanvasKind::Diagonal}) {
    SCOPED_TRACE(radial::canvasName(kind));
    const radial::Canvas canvas = radial::makeCanvas(kind, plate.width, plate.height);
    const PlateFit f = fit::fitPlateMap(nodeMap(0.05f, -0.08f, plate, canvas), plate, canvas);
    EXPECT_NEAR(f.fit.firstOrder, 0.05f, 1e-5);
    EXPECT_NEAR(f.fit.secondOrder, -0.08f, 1e-5);
    EXPECT_LT(f.worst, 1e-3);
    EXPECT_EQ(f.pixels, 320 * 180);
  }
}

TEST(PlateFit, CountsTheFillAndScoresItsPixelsToo) {
  // A pincushion-undistorting node pulls from beyond the circle near the corners.
  const PixelSize plate{200, 100};
  const radial::Canvas canvas = radial::makeCanvas(CanvasKind::Diagonal, 200, 100);
  const PlateFit f = fit::fitPlateMap(nodeMap(0.1f, 0.05f, plate, canvas), plate, canvas);
  long long outside = 0;
  for (int j = 0; j < plate.height; ++j)
    for (int i = 0; i < plate.width; ++i)
      outside += fit::chainPoint(static_cast<float>((i + 0.5) / 200),
                                 static_cast<float>(1 - (j + 0.5) / 100), canvas, f.fit.firstOrder,
                                 f.fit.secondOrder)
                     .outside;
  EXPECT_GT(outside, 0);
  EXPECT_EQ(f.fill, outside);
  EXPECT_LT(f.worst, 1e-3); // fill pixels are scored by where the node points, as the rest
}

TEST(PlateFit, DiagonalCanvasFollowsARoundLensOnA16By9PlateWhereTheFrameCannot) {
  // The docs' example lens on 1920x1080: on the frame the node's circle is an ellipse in pixels.
  const PixelSize plate{1920, 1080};
  const radial::Canvas frame = radial::makeCanvas(CanvasKind::Frame, 1920, 1080);
  const radial::Canvas diagonal = radial::makeCanvas(CanvasKind::Diagonal, 1920, 1080);
  const PlateFit onFrame = fit::fitPlateMap(brownMap(-0.08, 0.01, plate), plate, frame);
  const PlateFit onDiagonal = fit::fitPlateMap(brownMap(-0.08, 0.01, plate), plate, diagonal);
  EXPECT_GT(onFrame.worst, 10.0);
  EXPECT_LT(onDiagonal.worst, 3.0);
  EXPECT_LT(onDiagonal.rms, 0.45);
  EXPECT_EQ(onDiagonal.fill, 0); // the corners are covered
  // The worst error is at the rim, at a corner.
  EXPECT_TRUE(onDiagonal.worstColumn == 0 || onDiagonal.worstColumn == 1919);
  EXPECT_TRUE(onDiagonal.worstRow == 0 || onDiagonal.worstRow == 1079);
}

} // namespace
