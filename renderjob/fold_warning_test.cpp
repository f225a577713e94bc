// SPDX-License-Identifier: Apache-2.0
#include "renderjob/fold_warning.h"

#include <gtest/gtest.h>

TEST(FoldWarning, FindsWarpsThatTurnBackWhereTheTextureShows) {
  struct Case {
    float a, b;
    bool folds;
    double radius;
  };
  const Case cases[] = {
      {0.5f, -0.45f, false, 0}, // the node's defaults: past 1.31 it falls, but stays beyond 1
      {0.0f, 0.0f, false, 0},   // no warp
      {-0.8f, 0.6f, false, 0},  // R' has no root: grows everywhere
      {-1.5f, 0.8f, false, 0},  // likewise, just
      {-0.3f, -0.45f, true, 2.0 / 3.0}, // first_order changed alone: R = 0.4 where it turns
      {-0.8f, 0.0f, true, 0.625},       // b = 0: falls for ever after
      {-1.5f, 0.6f, true, 0.4606},      // falls until 1.21, to R = 0.08, then grows again
      {0.8f, -0.8f, true, 1.0598},      // turns at R = 1.006, falls back in before the corners
      {-0.3f, 1.0f, false, 0},          // turns nowhere: 4a^2 < 12b
  };
  for (const Case &c : cases) {
    double radius = -1.0;
    EXPECT_EQ(renderjob::warpFolds(c.a, c.b, radius), c.folds) << c.a << ", " << c.b;
    if (c.folds) {
      EXPECT_NEAR(radius, c.radius, 1e-4) << c.a << ", " << c.b;
    }
    EXPECT_EQ(renderjob::foldWarning("the warp", c.a, c.b).empty(), !c.folds);
  }
  EXPECT_EQ(renderjob::foldWarning("node \"pincushion\"", -0.3f, -0.45f),
            "warning: node \"pincushion\" (first_order -0.3, second_order -0.45) stops growing at "
            "radius 0.667, inside the circle: beyond it the image folds back in mirrored rings; "
            "set both coefficients");
}
