// SPDX-License-Identifier: Apache-2.0
#include "fit/radial_fit.h"

#include "fit/fit_error.h"
#include "radial/radial_model.h"
#include "radial_remap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using fit::FitError;
using fit::Pair;
using fit::PairFit;
using fit::PixelSize;

namespace {

/// The source point of (u, v) under the exact warp (a, b), in double.
Pair exactPair(double u, double v, double a, double b, int line) {
  const double du = u - 0.5, dv = v - 0.5;
  const double r = radial::normalisedRadius(du, dv);
  const double k = r == 0 ? 1.0 : radial::warpRadius(r, a, b) / r;
  return Pair{u, v, 0.5 + du * k, 0.5 + dv * k, line};
}

/// An n x n grid of output points over the unit square, pixel centres, each with its exact source.
std::vector<Pair> gridPairs(int n, double a, double b) {
  std::vector<Pair> pairs;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      pairs.push_back(
          exactPair((i + 0.5) / n, (j + 0.5) / n, a, b, static_cast<int>(pairs.size()) + 1));
  return pairs;
}

/// Residual components of the node with the fit's float coefficients, computed here from
/// remapRadial, for comparison with what fitPairs reports.
struct Independent {
  double radialRms = 0, radialMax = 0, tangentialRms = 0, tangentialMax = 0;
};

Independent independentResiduals(const std::vector<Pair> &pairs, float a, float b) {
  Independent out;
  for (const Pair &p : pairs) {
    const RadialRemap w = remapRadial(static_cast<float>(p.u), static_cast<float>(p.v), a, b);
    const double ex = p.su - w.u, ey = p.sv - w.v;
    const double angle = std::atan2(p.v - 0.5, p.u - 0.5);
    const double radial = ex * std::cos(angle) + ey * std::sin(angle);
    // The distance from the ray's line, from the source point itself.
    const double tangential =
        std::fabs(-(p.su - 0.5) * std::sin(angle) + (p.sv - 0.5) * std::cos(angle));
    out.radialRms += radial * radial;
    out.tangentialRms += tangential * tangential;
    out.radialMax = std::max(out.radialMax, std::fabs(radial));
    out.tangentialMax = std::max(out.tangentialMax, tangential);
  }
  out.radialRms = std::sqrt(out.radialRms / static_cast<double>(pairs.size()));
  out.tangentialRms = std::sqrt(out.tangentialRms / static_cast<double>(pairs.size()));
  return out;
}

struct Coefficients {
  float a, b;
};

const Coefficients kCoefficients[] = {
    {0.5f, -0.45f}, {0.0f, 0.0f}, {-0.2f, 0.05f}, {1e-3f, -2e-4f}, {2.0f, -1.5f}, {-0.35f, -0.1f},
};

} // namespace

TEST(FitModel, AgreesWithRemapRadialBitForBit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coordinate(-0.2f, 1.2f), coefficient(-1.0f, 1.0f);
  for (int i = 0; i < 10000; ++i) {
    const float u = coordinate(rng), v = coordinate(rng), a = coefficient(rng),
                b = coefficient(rng);
    const RadialRemap node = remapRadial(u, v, a, b);
    const float r = static_cast<float>(radial::normalisedRadius(u - 0.5, v - 0.5));
    ASSERT_EQ(node.radius, r) << "u " << u << " v " << v;
    ASSERT_EQ(node.scaledRadius, static_cast<float>(radial::warpRadius(r, a, b)))
        << "u " << u << " v " << v << " a " << a << " b " << b;
  }
}

TEST(FitPairs, ExactPairsGiveTheFloatCoefficientsBack) {
  for (const Coefficients &c : kCoefficients) {
    const std::vector<Pair> pairs = gridPairs(21, c.a, c.b);
    const PairFit fit = fit::fitPairs(pairs);
    // Within double rounding of the truth, so the same float (a zero comes back as a residue of
    // the order of 1e-17).
    EXPECT_NEAR(fit.a, c.a, 1e-12);
    EXPECT_NEAR(fit.b, c.b, 1e-12);
    if (c.a != 0) {
      EXPECT_EQ(fit.firstOrder, c.a) << "a " << c.a << " b " << c.b << " fitted " << fit.a;
    }
    if (c.b != 0) {
      EXPECT_EQ(fit.secondOrder, c.b) << "a " << c.a << " b " << c.b << " fitted " << fit.b;
    }
    EXPECT_EQ(fit.pairs, 441);
    EXPECT_EQ(fit.atCentre, 1); // the grid's middle point
    // What remains is the node's float rounding of the warped pair.
    EXPECT_LT(fit.uv.radial.max, 2e-7) << "a " << c.a << " b " << c.b;
    EXPECT_LT(fit.uv.tangential.max, 1e-15) << "a " << c.a << " b " << c.b;
  }
}

TEST(FitPairs, CountsThePairsWhereTheNodeShowsItsFill) {
  // The identity on a 21 x 21 grid: the node fills beyond the inscribed circle, at the pairs
  // whose offset (di, dj) / 21 from the centre has di^2 + dj^2 > 10.5^2 (no ties).
  int beyond = 0;
  for (int j = -10; j <= 10; ++j)
    for (int i = -10; i <= 10; ++i)
      beyond += i * i + j * j > 110.25;
  const PairFit fit = fit::fitPairs(gridPairs(21, 0, 0));
  EXPECT_EQ(fit.outside, beyond);
}

TEST(FitPairs, PairsWrittenByTheNodeGiveItsCoefficientsToFloatPrecision) {
  for (const Coefficients &c : kCoefficients) {
    std::vector<Pair> pairs;
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) {
        const float u = (static_cast<float>(i) + 0.5f) / 16,
                    v = (static_cast<float>(j) + 0.5f) / 16;
        const RadialRemap w = remapRadial(u, v, c.a, c.b);
        pairs.push_back(Pair{u, v, w.u, w.v, j * 16 + i + 1});
      }
    const PairFit fit = fit::fitPairs(pairs);
    // The pairs carry float rounding (half an ulp of 0.5 is 3e-8 in uv): a and b come back to a
    // few float ulps of their size, and the node with them reproduces the pairs.
    EXPECT_NEAR(fit.a, c.a, 2e-6 * (1 + std::fabs(c.a))) << "a " << c.a << " b " << c.b;
    EXPECT_NEAR(fit.b, c.b, 4e-6 * (1 + std::fabs(c.b))) << "a " << c.a << " b " << c.b;
    EXPECT_LT(fit.uv.radial.max, 2.5e-7) << "a " << c.a << " b " << c.b;
  }
}

TEST(FitPairs, NoisyPairsGiveTheCoefficientsWithinTheirErrorAndHonestResiduals) {
  const double sigma = 2e-4; // per uv component
  std::mt19937 rng(13);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<Pair> pairs = gridPairs(30, 0.3, -0.25);
  for (Pair &p : pairs) {
    p.su += noise(rng);
    p.sv += noise(rng);
  }
  const PairFit fit = fit::fitPairs(pairs);

  // The same least squares through the normal equations, solved by Cramer's rule (well
  // conditioned here), and the standard errors of a and b from their inverse: the radial noise is
  // sigma in uv, 2 sigma in radius units.
  double s44 = 0, s45 = 0, s55 = 0, t4 = 0, t5 = 0;
  for (const Pair &p : pairs) {
    const double du = p.u - 0.5, dv = p.v - 0.5, r = 2 * std::hypot(du, dv);
    if (r == 0)
      continue;
    const double s = 4 * (du * (p.su - 0.5) + dv * (p.sv - 0.5)) / r;
    s44 += r * r * r * r;
    s45 += r * r * r * r * r;
    s55 += r * r * r * r * r * r;
    t4 += r * r * (s - r);
    t5 += r * r * r * (s - r);
  }
  const double det = s44 * s55 - s45 * s45;
  EXPECT_NEAR(fit.a, (t4 * s55 - t5 * s45) / det, 1e-9);
  EXPECT_NEAR(fit.b, (s44 * t5 - s45 * t4) / det, 1e-9);
  const double seA = 2 * sigma * std::sqrt(s55 / det), seB = 2 * sigma * std::sqrt(s44 / det);
  EXPECT_LT(std::fabs(fit.a - 0.3), 4 * seA) << "standard error " << seA;
  EXPECT_LT(std::fabs(fit.b + 0.25), 4 * seB) << "standard error " << seB;
  const Independent ind = independentResiduals(pairs, fit.firstOrder, fit.secondOrder);
  EXPECT_NEAR(fit.uv.radial.rms, ind.radialRms, 1e-12);
  EXPECT_NEAR(fit.uv.radial.max, ind.radialMax, 1e-12);
  EXPECT_NEAR(fit.uv.tangential.rms, ind.tangentialRms, 1e-12);
  EXPECT_NEAR(fit.uv.tangential.max, ind.tangentialMax, 1e-12);
  // Each component carries one component of the noise.
  EXPECT_NEAR(fit.uv.radial.rms, sigma, 0.1 * sigma);
  EXPECT_NEAR(fit.uv.tangential.rms, sigma, 0.1 * sigma);
}

TEST(FitPairs, PairsOffTheRayDoNotMoveTheFitAndTheWorstIsNamed) {
  std::vector<Pair> pairs = gridPairs(15, -0.2, 0.05);
  // Push a few sources sideways, perpendicular to their ray: the radial equation is unchanged.
  const struct {
    int index;
    double offset;
  } outliers[] = {{3, 0.01}, {50, -0.04}, {120, 0.02}, {200, 0.003}};
  for (const auto &o : outliers) {
    Pair &p = pairs[o.index];
    const double angle = std::atan2(p.v - 0.5, p.u - 0.5);
    p.su += -std::sin(angle) * o.offset;
    p.sv += std::cos(angle) * o.offset;
  }
  const PairFit fit = fit::fitPairs(pairs);
  EXPECT_EQ(fit.firstOrder, -0.2f);
  EXPECT_EQ(fit.secondOrder, 0.05f);
  EXPECT_NEAR(fit.uv.tangential.max, 0.04, 1e-12);
  EXPECT_EQ(fit.uv.tangential.maxLine, pairs[50].line);
  EXPECT_NEAR(fit.uv.tangential.rms,
              std::sqrt((0.01 * 0.01 + 0.04 * 0.04 + 0.02 * 0.02 + 0.003 * 0.003) / 225), 1e-12);
  EXPECT_LT(fit.uv.radial.max, 2e-7);
}

TEST(FitPairs, PixelResidualsFollowTheDirectionOfEachComponent) {
  // Exact pairs on the diagonals fix a = b = 0; two more are exact along their ray and off it
  // by 0.01 uv: one on the u axis (off it along v), one on the v axis (off it along u).
  std::vector<Pair> pairs = {
      {0.8, 0.8, 0.8, 0.8, 1},  {0.1, 0.9, 0.1, 0.9, 2},  {0.7, 0.3, 0.7, 0.3, 3},
      {0.9, 0.5, 0.9, 0.51, 4}, {0.5, 0.2, 0.49, 0.2, 5}, {0.5, 0.5, 0.5, 0.5, 6},
  };
  const PairFit fit = fit::fitPairs(pairs, PixelSize{400, 100});
  ASSERT_TRUE(fit.pixels.has_value());
  EXPECT_NEAR(fit.a, 0, 1e-12);
  EXPECT_NEAR(fit.b, 0, 1e-12);
  EXPECT_NEAR(fit.uv.tangential.max, 0.01, 1e-12);
  EXPECT_NEAR(fit.pixels->tangential.max, 4.0, 1e-9); // 0.01 uv along u: 400 pixels per unit
  EXPECT_EQ(fit.pixels->tangential.maxLine, 5);
  EXPECT_NEAR(fit.pixels->tangential.rms, std::sqrt((1.0 * 1.0 + 4.0 * 4.0) / 6), 1e-9);
  EXPECT_LT(fit.pixels->radial.max, 1e-4);
  EXPECT_EQ(fit.atCentre, 1);
}

TEST(FitPairs, ACentrePairOffTheCentreCountsWhollyOffTheRay) {
  std::vector<Pair> pairs = gridPairs(4, 0.1, 0.1);
  pairs.push_back(Pair{0.5, 0.5, 0.503, 0.496, 99});
  const PairFit fit = fit::fitPairs(pairs, PixelSize{100, 200});
  EXPECT_EQ(fit.atCentre, 1);
  EXPECT_NEAR(fit.uv.tangential.max, 0.005, 1e-9);
  EXPECT_EQ(fit.uv.tangential.maxLine, 99);
  EXPECT_NEAR(fit.pixels->tangential.max, std::hypot(0.3, 0.8), 1e-6);
}

TEST(FitPairs, RefusesWhatCannotBeFitted) {
  const double nan = std::nan("");
  const struct {
    const char *name;
    std::vector<Pair> pairs;
    const char *message;
    int line;
  } cases[] = {
      {"no pairs", {}, "no pairs", 0},
      {"one pair", {{0.7, 0.5, 0.75, 0.5, 3}}, "only one pair off the centre", 3},
      {"one off the centre",
       {{0.5, 0.5, 0.5, 0.5, 1}, {0.5, 0.5, 0.5, 0.5, 2}, {0.2, 0.5, 0.1, 0.5, 4}},
       "only one pair off the centre",
       4},
      {"the centre only", {{0.5, 0.5, 0.5, 0.5, 1}}, "the only pair is at the centre", 0},
      {"centres only",
       {{0.5, 0.5, 0.5, 0.5, 1}, {0.5, 0.5, 0.6, 0.5, 2}},
       "every pair is at the centre",
       0},
      {"one radius",
       {{0.7, 0.5, 0.75, 0.5, 1}, {0.5, 0.3, 0.5, 0.25, 2}, {0.3, 0.5, 0.2, 0.5, 3}},
       "singular system",
       0},
      {"radii too close",
       {{0.7, 0.5, 0.75, 0.5, 1}, {0.5, 0.3 + 1e-12, 0.5, 0.25, 2}},
       "singular system",
       0},
      {"not a number",
       {{0.7, 0.5, 0.75, 0.5, 1}, {0.2, nan, 0.1, 0.5, 2}},
       "v is not a finite number",
       2},
      {"infinite",
       {{0.7, 0.5, HUGE_VAL, 0.5, 7}, {0.2, 0.5, 0.1, 0.5, 8}},
       "u' is not a finite number",
       7},
      {"far outside",
       {{0.7, 0.5, 0.75, 0.5, 1}, {0.2, 0.5, 0.1, -3e6, 2}},
       "far outside texture space",
       2},
      {"coefficient beyond float",
       {{std::nextafter(0.5, 1.0), 0.5, 0.6, 0.5, 1},
        {0.5 + 4.440892098500626e-16, 0.5, 0.4, 0.5, 2}},
       "do not fit in the node's float attributes",
       0},
  };
  for (const auto &c : cases) {
    try {
      fit::fitPairs(c.pairs);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FitError &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_EQ(e.line(), c.line) << c.name << ": " << e.what();
    }
  }
}
