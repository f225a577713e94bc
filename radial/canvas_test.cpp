// SPDX-License-Identifier: Apache-2.0
#include "radial/canvas.h"

#include "radial/radial_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using radial::Canvas;
using radial::CanvasKind;

/// The node's normalised radius of a canvas point.
double radiusOf(double cu, double cv) { return std::hypot(2 * (cu - 0.5), 2 * (cv - 0.5)); }

TEST(Canvas, SquareCanvasesMakeTheCircleRoundInPixelsAndTheDiagonalOnePassesThroughTheCorners) {
  struct Case {
    CanvasKind kind;
    double side; ///< pixels the canvas's u spans
    double corner;
  };
  const double w = 1920, h = 1080, d = std::hypot(w, h);
  const Case cases[] = {{CanvasKind::Frame, w, std::sqrt(2.0)},
                        {CanvasKind::Width, w, d / w},
                        {CanvasKind::Diagonal, d, 1.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(radial::canvasName(c.kind));
    const Canvas canvas = radial::makeCanvas(c.kind, w, h);
    EXPECT_DOUBLE_EQ(canvas.width, c.side);
    EXPECT_DOUBLE_EQ(canvas.cornerRadius, c.corner);
    // The plate's centre stays the canvas's, and its corners lie at the corner radius.
    EXPECT_DOUBLE_EQ(0.5 * canvas.repeatU + canvas.offsetU, 0.5);
    EXPECT_DOUBLE_EQ(0.5 * canvas.repeatV + canvas.offsetV, 0.5);
    EXPECT_NEAR(radiusOf(canvas.offsetU, canvas.offsetV), c.corner, 1e-12);
    EXPECT_NEAR(radiusOf(canvas.repeatU + canvas.offsetU, canvas.offsetV), c.corner, 1e-12);
    // A unit of canvas uv is the same number of pixels along both axes on the square ones.
    if (c.kind != CanvasKind::Frame) {
      EXPECT_DOUBLE_EQ(canvas.width, canvas.height);
      EXPECT_NEAR(w / canvas.repeatU, h / canvas.repeatV, 1e-9);
    }
    // And back.
    const double cu = 0.3 * canvas.repeatU + canvas.offsetU;
    EXPECT_NEAR(cu * canvas.backRepeatU() + canvas.backOffsetU(), 0.3, 1e-15);
  }
  EXPECT_TRUE(radial::makeCanvas(CanvasKind::Frame, w, h).identity());
  EXPECT_FALSE(radial::makeCanvas(CanvasKind::Width, w, h).identity());
}

TEST(Canvas, NamesReadBackAndOthersAreRefused) {
  for (const CanvasKind kind : {CanvasKind::Frame, CanvasKind::Width, CanvasKind::Diagonal})
    EXPECT_EQ(radial::canvasFromName(radial::canvasName(kind)), kind);
  EXPECT_FALSE(radial::canvasFromName("Diagonal"));
  EXPECT_FALSE(radial::canvasFromName(""));
}

TEST(Canvas, PlacementRoundsOnceFromDouble) {
  // 0.1f * 3 + 0.2f in double, rounded once, differs from float arithmetic's two roundings.
  const float x = 0.1f, repeat = 3.0f, offset = 0.2f;
  EXPECT_EQ(radial::placeCoordinate(x, repeat, offset),
            static_cast<float>(static_cast<double>(x) * 3.0 + static_cast<double>(offset)));
}

TEST(Canvas, InverseCanvasMapsItsCircleOntoTheCornersOrSaysTheWarpFolds) {
  struct Case {
    const char *name;
    double a, b, corner;
    bool exists;
  };
  const Case cases[] = {
      {"undistorting barrel, diagonal", -0.00941, -0.0612, 1.0, true},
      {"pincushion: a smaller canvas", 0.2, 0.05, 1.0, true},
      {"frame corners", -0.00941, -0.0612, std::sqrt(2.0), true},
      {"identity", 0, 0, 1.0, true},
      {"folding before the corners", -1.0, 0.0, 1.0, false},
      {"folding, cubic", 0.5, -0.45, 1.5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const radial::InverseCanvas found = radial::inverseCanvasScale(c.a, c.b, c.corner);
    ASSERT_EQ(found.scale.has_value(), c.exists);
    if (!c.exists) {
      EXPECT_EQ(found.foldRadius, radial::growingBranchEnd(c.a, c.b));
      EXPECT_LT(found.foldReach, c.corner);
      continue;
    }
    const double k = *found.scale;
    EXPECT_NEAR(radial::warpRadius(k, c.a, c.b), c.corner, 1e-12);
    EXPECT_LE(k, radial::growingBranchEnd(c.a, c.b));
    // On the canvas k times as large, the same warp's circle (r = 1) lands on the corners,
    // which lie at corner / k there.
    const radial::Coefficients s = radial::scaledCoefficients(c.a, c.b, k);
    EXPECT_NEAR(radial::warpRadius(1.0, s.a, s.b), c.corner / k, 1e-12);
  }
}

} // namespace
