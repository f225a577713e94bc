// SPDX-License-Identifier: Apache-2.0
#include "radial/inverse_warp.h"

#include "radial_remap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

using radial::growingBranchEnd;
using radial::inverseRadius;
using radial::InverseRemap;
using radial::inverseRemapRadial;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const float kEps = std::numeric_limits<float>::epsilon();

double scaled(double r, double a, double b) { return r + a * r * r + b * r * r * r; }
double slope(double r, double a, double b) { return 1.0 + 2.0 * a * r + 3.0 * b * r * r; }

/// A bound on the rounding error of R(r) evaluated in double: a few units in the last place of
/// the largest of its terms.
double roundingOfR(double r, double a, double b) {
  return 4.0 * std::numeric_limits<double>::epsilon() *
         (r + std::fabs(a) * r * r + std::fabs(b) * r * r * r);
}

/// Coefficient pairs from gentle to folding, as the node stores them (floats).
struct Coefficients {
  const char *name;
  float a, b;
};
const Coefficients kCoefficients[] = {
    {"identity", 0.0f, 0.0f},       {"node defaults", 0.5f, -0.45f},
    {"pincushion", -0.8f, 0.6f},    {"barrel", 0.3f, 0.1f},
    {"folds at 0.86", 2.0f, -2.0f}, {"folds at 0.5", -1.0f, 0.0f},
    {"folds at 1/3", -2.0f, 1.0f},  {"shrinks then folds", -0.3f, -0.6f},
};

std::string describe(const Coefficients &c, double rho) {
  std::ostringstream s;
  s.precision(17);
  s << c.name << " (a=" << c.a << ", b=" << c.b << ") rho=" << rho;
  return s.str();
}

/// The first radius, scanning [0, 1] in steps, where R stops growing; +inf when it grows
/// throughout. An independent (coarse) view of the growing branch.
double scannedBranchEnd(double a, double b) {
  const int steps = 100000;
  for (int i = 1; i <= steps; ++i) {
    const double r = 4.0 * i / steps;
    if (slope(r, a, b) <= 0.0)
      return r;
  }
  return kInf;
}

} // namespace

TEST(GrowingBranchEnd, IsTheFirstRadiusWhereTheWarpStopsGrowing) {
  struct Case {
    double a, b, end;
  };
  const Case cases[] = {
      {0.0, 0.0, kInf},                  // the identity
      {0.5, 0.0, kInf},                  // grows for ever
      {-1.0, 0.0, 0.5},                  // R' = 1 - 2r
      {0.0, -1.0, 1.0 / std::sqrt(3.0)}, // R' = 1 - 3r^2
      {-2.0, 1.0, 1.0 / 3.0},            // R' = (1 - r)(1 - 3r): the smaller root
      {0.3, 0.1, kInf},                  // both roots negative
      {-0.8, 0.6, kInf},                 // no real root
      {2.0, -2.0, (4.0 + std::sqrt(40.0)) / 12.0},
      {0.5, -0.45, (1.0 + std::sqrt(1.0 + 5.4)) / 2.7},
      {-1.5, 0.75, kInf}, // R' = (1 - 1.5r)^2 touches zero at 2/3, and R grows on through it
  };
  for (const Case &c : cases) {
    const double end = growingBranchEnd(c.a, c.b);
    if (std::isinf(c.end)) {
      EXPECT_TRUE(std::isinf(end) && end > 0.0) << "a=" << c.a << " b=" << c.b << ": " << end;
      continue;
    }
    EXPECT_NEAR(end, c.end, 1e-15) << "a=" << c.a << " b=" << c.b;
    EXPECT_NEAR(slope(end, c.a, c.b), 0.0, 1e-14) << "a=" << c.a << " b=" << c.b;
  }
  for (const Coefficients &c : kCoefficients) {
    const double end = growingBranchEnd(c.a, c.b), scanned = scannedBranchEnd(c.a, c.b);
    if (std::isinf(scanned))
      EXPECT_GT(end, 4.0) << c.name;
    else
      EXPECT_NEAR(end, scanned, 4.0 / 100000) << c.name;
  }
  // That double root is no end: radii beyond it, up to the unit circle, have their preimage.
  const double a = -1.5, b = 0.75;
  ASSERT_EQ(4.0 * a * a - 12.0 * b, 0.0);
  for (const double r : {0.5, 2.0 / 3.0, 0.8, 1.0}) {
    // Near 2/3, R - R(2/3) is cubic in r - 2/3: the radius is found to the cube root of the
    // rounding of R, its R to that rounding.
    const double rho = scaled(r, a, b);
    const double found = inverseRadius(rho, a, b);
    EXPECT_NEAR(found, r, 1e-5) << "r=" << r;
    EXPECT_NEAR(scaled(found, a, b), rho, 2.0 * roundingOfR(r, a, b)) << "r=" << r;
  }
}

TEST(InverseRadius, SolvesTheWarpOnItsGrowingBranchUpToTheUnitCircle) {
  for (const Coefficients &c : kCoefficients) {
    const double top = std::fmin(growingBranchEnd(c.a, c.b), 1.0);
    const double reach = scaled(top, c.a, c.b);
    for (int i = 0; i <= 1000; ++i) {
      const double rho = reach * i / 1000.0;
      const double r = inverseRadius(rho, c.a, c.b);
      ASSERT_FALSE(std::isnan(r)) << describe(c, rho);
      EXPECT_GE(r, 0.0) << describe(c, rho);
      EXPECT_LE(r, top) << describe(c, rho);
      EXPECT_LE(std::fabs(scaled(r, c.a, c.b) - rho), roundingOfR(r, c.a, c.b))
          << describe(c, rho) << " r=" << r;
    }
    // At a fold the end is a double root: every r within about sqrt(epsilon) of it solves R = reach
    // to double precision.
    const double atReach = inverseRadius(reach, c.a, c.b);
    EXPECT_LE(std::fabs(scaled(atReach, c.a, c.b) - reach), roundingOfR(atReach, c.a, c.b))
        << describe(c, reach);
    EXPECT_NEAR(atReach, top, 1e-7) << describe(c, reach);
    const double beyond = std::nextafter(reach, kInf);
    EXPECT_TRUE(std::isnan(inverseRadius(beyond, c.a, c.b))) << describe(c, beyond);
  }
  for (const double rho : {-1e-300, -1.0, std::numeric_limits<double>::quiet_NaN(), kInf})
    EXPECT_TRUE(std::isnan(inverseRadius(rho, 0.5, -0.45))) << rho;
  EXPECT_EQ(inverseRadius(0.0, 0.5, -0.45), 0.0);
}

TEST(InverseRemapRadial, IsCarriedBackOntoItsInputByRemapRadial) {
  // Inputs over the unit square and beyond it, as overscanned maps use them.
  const int n = 301;
  for (const Coefficients &c : kCoefficients) {
    const double top = std::fmin(growingBranchEnd(c.a, c.b), 1.0);
    const double reach = scaled(top, c.a, c.b);
    int covered = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const float u = static_cast<float>(-0.3 + 1.6 * i / (n - 1));
        const float v = static_cast<float>(-0.3 + 1.6 * j / (n - 1));
        const double du = static_cast<double>(u) - 0.5, dv = static_cast<double>(v) - 0.5;
        const double rho = 2.0 * std::sqrt(du * du + dv * dv);
        const InverseRemap p = inverseRemapRadial(u, v, c.a, c.b);
        const auto where = [&] {
          return describe(c, rho) + " at (" + std::to_string(u) + ", " + std::to_string(v) + ")";
        };
        ASSERT_EQ(p.outside, rho > reach) << where();
        if (p.outside) {
          EXPECT_EQ(p.u, u) << where();
          EXPECT_EQ(p.v, v) << where();
          continue;
        }
        ++covered;
        const RadialRemap forward = remapRadial(p.u, p.v, c.a, c.b);
        EXPECT_LE(forward.radius, 1.0f) << where();
        // The preimage rounded to float, then remapRadial's own roundings: within a unit in the
        // last place of values near 1.
        const float error = std::fmax(std::fabs(forward.u - u), std::fabs(forward.v - v));
        EXPECT_LE(error, kEps) << where() << " lands at (" << forward.u << ", " << forward.v << ")";
      }
    EXPECT_GT(covered, 0) << c.name;
  }
}

TEST(InverseRemapRadial, KeepsTheCentreAndTheDirection) {
  const InverseRemap centre = inverseRemapRadial(0.5f, 0.5f, 2.0f, -2.0f);
  EXPECT_FALSE(centre.outside);
  EXPECT_EQ(centre.u, 0.5f);
  EXPECT_EQ(centre.v, 0.5f);
  // Along an axis the other coordinate stays exactly on the centre line.
  const InverseRemap right = inverseRemapRadial(0.9f, 0.5f, 0.5f, -0.45f);
  EXPECT_EQ(right.v, 0.5f);
  EXPECT_LT(right.u, 0.9f); // the default warp pushes outwards, so its inverse pulls in
  EXPECT_GT(right.u, 0.5f);
  const InverseRemap diagonal = inverseRemapRadial(0.8f, 0.2f, 0.5f, -0.45f);
  EXPECT_NEAR(diagonal.u - 0.5f, 0.5f - diagonal.v, kEps);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(inverseRemapRadial(nan, 0.5f, 0.5f, -0.45f).outside);
  EXPECT_TRUE(
      inverseRemapRadial(0.5f, std::numeric_limits<float>::infinity(), 0.5f, -0.45f).outside);
}
