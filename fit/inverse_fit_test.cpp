// SPDX-License-Identifier: Apache-2.0
#include "fit/inverse_fit.h"

#include "fit/fit_error.h"
#include "radial/radial_model.h"
#include "radial_remap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using fit::InverseFit;

namespace {

struct Warp {
  float a, b;
};

/// Warps that a user would undo: the node's defaults, mild and strong pincushion and barrel, and
/// one whose covered range ends where R turns back.
const Warp kWarps[] = {
    {0.5f, -0.45f}, {0.1f, 0.05f}, {-0.3f, 0.0f}, {0.2f, -0.6f}, {-0.8f, 0.0f}, {0.02f, -0.01f},
};

/// The worst uv distance of the node chain W'(W(p)) from p, computed with remapRadial for both
/// nodes exactly as two nodes in series do it (float pairs between them), over `radii` radii
/// from 0 to `range` in 16 directions.
double chainError(const Warp &w, float inverseA, float inverseB, double range, int radii) {
  double worst = 0;
  for (int k = 0; k < 16; ++k) {
    const double angle = 2 * M_PI * (k + 0.3) / 16;
    for (int i = 0; i <= radii; ++i) {
      const double r = range * i / radii;
      const float u = static_cast<float>(0.5 + 0.5 * r * std::cos(angle));
      const float v = static_cast<float>(0.5 + 0.5 * r * std::sin(angle));
      const RadialRemap first = remapRadial(u, v, w.a, w.b);
      const RadialRemap second = remapRadial(first.u, first.v, inverseA, inverseB);
      worst = std::max(
          worst, std::hypot(second.u - static_cast<double>(u), second.v - static_cast<double>(v)));
    }
  }
  return worst;
}

} // namespace

TEST(InverseFit, CoveredRadiusIsWhereTheChainShowsTheTexture) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(radial::growingBranchEnd(0, 0), inf);
  EXPECT_EQ(radial::growingBranchEnd(0.5, 0), inf);
  EXPECT_DOUBLE_EQ(radial::growingBranchEnd(-0.8, 0), 0.625);
  EXPECT_EQ(radial::growingBranchEnd(0.1, 0.05), inf); // 1 + 0.2 r + 0.15 r^2 has no real root
  for (const Warp &w : kWarps) {
    const double t = radial::growingBranchEnd(w.a, w.b);
    if (std::isfinite(t)) {
      EXPECT_NEAR(radial::warpSlope(t, w.a, w.b), 0, 1e-12) << w.a << " " << w.b;
    }
    for (int i = 1; i < 100; ++i)
      ASSERT_GT(radial::warpSlope(std::min(t, 2.0) * i / 100, w.a, w.b), 0) << w.a << " " << w.b;
  }
  EXPECT_EQ(fit::coveredRadius(0, 0), 1.0);
  EXPECT_EQ(fit::coveredRadius(-0.3, 0), 1.0);     // R(1) = 0.7
  EXPECT_EQ(fit::coveredRadius(-0.8, 0), 0.625);   // turns back at 0.625, R = 0.3125
  const double r = fit::coveredRadius(0.5, -0.45); // R(1) = 1.05: stops where R reaches 1
  EXPECT_LT(r, 1.0);
  EXPECT_LE(radial::warpRadius(r, 0.5, -0.45), 1.0);
  EXPECT_NEAR(radial::warpRadius(r, 0.5, -0.45), 1.0, 1e-15);
}

TEST(InverseFit, RangeProblems) {
  EXPECT_EQ(fit::inverseRangeProblem(0.5, -0.45, 1.0), "");
  EXPECT_EQ(fit::inverseRangeProblem(-0.8, 0, 0.625), "");
  // R' = (1 - 1.5r)^2 only touches zero at r = 2/3: the warp grows through it and has an inverse.
  EXPECT_EQ(fit::inverseRangeProblem(-1.5, 0.75, 1.0), "");
  EXPECT_EQ(fit::coveredRadius(-1.5, 0.75), 1.0);
  EXPECT_NE(fit::inverseRangeProblem(-0.8, 0, 0.7).find("stops growing at r = 0.625"),
            std::string::npos);
  EXPECT_NE(fit::inverseRangeProblem(0, 0, 0).find("positive"), std::string::npos);
  EXPECT_NE(fit::inverseRangeProblem(0, 0, -1).find("positive"), std::string::npos);
  EXPECT_NE(fit::inverseRangeProblem(0, 0, std::nan("")).find("positive"), std::string::npos);
  EXPECT_NE(fit::inverseRangeProblem(0, 0, HUGE_VAL).find("positive"), std::string::npos);
}

TEST(InverseFit, ReportedErrorIsThatOfTwoNodesInSeries) {
  for (const Warp &w : kWarps) {
    const double range = fit::coveredRadius(w.a, w.b);
    const InverseFit inv = fit::fitInverse(w.a, w.b, range);
    const double reportedUv = 0.5 * inv.error.worst;
    const double chain = chainError(w, inv.firstOrder, inv.secondOrder, range, 4000);
    // The chain adds the nodes' float rounding (a few times 3e-8 in uv) to the polynomial's own
    // error; its sampling can only miss a little of the worst.
    EXPECT_NEAR(chain, reportedUv, 2e-7 + 1e-4 * reportedUv)
        << "a " << w.a << " b " << w.b << " range " << range;
    EXPECT_LE(inv.error.atRadius, range);
    // The check grid is finer than the fit's, so it finds at least the levelled error.
    EXPECT_GE(inv.error.worst, inv.gridError * (1 - 1e-6)) << "a " << w.a << " b " << w.b;
  }
}

TEST(InverseFit, NoNearbyCoefficientsHaveASmallerWorstError) {
  for (const Warp &w : kWarps) {
    const double range = fit::coveredRadius(w.a, w.b);
    const InverseFit inv = fit::fitInverse(w.a, w.b, range);
    for (int k = 0; k < 12; ++k) {
      const double angle = 2 * M_PI * k / 12;
      for (double step : {1e-4, 1e-3, 1e-2}) {
        const double a = inv.a + step * std::cos(angle), b = inv.b + step * std::sin(angle);
        const double worst = fit::inverseError(w.a, w.b, a, b, range, 1 << 14).worst;
        EXPECT_GE(worst, inv.gridError * (1 - 1e-9))
            << "a " << w.a << " b " << w.b << " moved by " << step << " at " << angle;
      }
    }
  }
}

TEST(InverseFit, TheIdentityIsItsOwnExactInverse) {
  const InverseFit inv = fit::fitInverse(0, 0, 1.0);
  EXPECT_EQ(inv.firstOrder, 0.0f);
  EXPECT_EQ(inv.secondOrder, 0.0f);
  EXPECT_EQ(inv.error.worst, 0.0);
}

TEST(InverseFit, TheInverseOfTheInverseComesBackForSmallCoefficients) {
  const Warp small[] = {{0.02f, -0.01f}, {-0.03f, 0.01f}, {0.01f, 0.01f}, {0.0f, -0.02f}};
  for (const Warp &w : small) {
    const InverseFit inv = fit::fitInverse(w.a, w.b, fit::coveredRadius(w.a, w.b));
    const InverseFit back = fit::fitInverse(inv.firstOrder, inv.secondOrder,
                                            fit::coveredRadius(inv.firstOrder, inv.secondOrder));
    // The exact inverse is the series s - a s^2 + (2a^2 - b) s^3 + 5a(b - a^2) s^4 + ..., whose
    // terms beyond s^3 (of the order of the coefficients squared) the fit spreads over a' and
    // b'. The second fit spreads them back, and the two truncations cancel to first order: the
    // round trip is off by the order of the coefficients cubed.
    const double scale = std::max(std::fabs(w.a), std::fabs(w.b));
    EXPECT_NEAR(inv.a, -w.a, 10 * scale * scale) << "a " << w.a << " b " << w.b;
    EXPECT_NEAR(back.a, w.a, 10 * scale * scale * scale)
        << "a " << w.a << " b " << w.b << " inverse " << inv.a << " " << inv.b;
    EXPECT_NEAR(back.b, w.b, 10 * scale * scale * scale)
        << "a " << w.a << " b " << w.b << " inverse " << inv.a << " " << inv.b;
  }
}

TEST(InverseFit, RefusesWhatNoFloatCoefficientsOrDoublesHold) {
  const struct {
    float a, b;
    double range;
    const char *message;
  } cases[] = {
      // R turns back at r = 5e-31: over so small a range the inverse needs huge coefficients.
      {-1e30f, -1e30f, fit::coveredRadius(-1e30f, -1e30f), "beyond the node's float attributes"},
      {0.0f, 1e38f, 1e100, "the warp overflows a double within the range"},
  };
  for (const auto &c : cases) {
    try {
      fit::fitInverse(c.a, c.b, c.range);
      ADD_FAILURE() << c.a << " " << c.b << ": no error";
    } catch (const fit::FitError &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}
