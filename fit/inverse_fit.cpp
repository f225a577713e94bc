// SPDX-License-Identifier: Apache-2.0
#include "fit/inverse_fit.h"

#include "fit/fit_error.h"
#include "fit/number_text.h"
#include "radial/radial_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace fit {
namespace {

using radial::growingBranchEnd;
using radial::warpRadius;

// Fits the two coefficients of a warp that undoes another over a range of radii, and measures how
// well it does so. A caller can take the range from coveredRadius and must have it accepted by
// inverseRangeProblem before calling fitInverse. The fit works in scaled double coefficients on a
// grid, exchanging three reference radii until their error is the largest, then rounds to float.
// inverseError measures that rounded result separately, so its figure includes what rounding and
// the gaps between grid radii add.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Signed error of the round trip, zero where the inverse is exact; an overflow inside can make it
// infinite or NaN.
double composite(double r, double a, double b, double inverseA, double inverseB) {
  return warpRadius(warpRadius(r, a, b), inverseA, inverseB) - r;
}

/// Solves the 3x3 system m x = rhs by Gaussian elimination with partial pivoting. Returns false
/// when a pivot vanishes.
bool solve3(std::array<std::array<double, 3>, 3> m, std::array<double, 3> rhs,
            std::array<double, 3> &x) {
  // The matrix and right-hand side are copies, so elimination leaves the caller's arrays alone,
  // and x is written only once all pivots are nonzero.
  for (int k = 0; k < 3; ++k) {
    int pivot = k;
    for (int i = k + 1; i < 3; ++i)
      if (std::fabs(m[i][k]) > std::fabs(m[pivot][k]))
        pivot = i;
    if (m[pivot][k] == 0)
      return false;
    std::swap(m[k], m[pivot]);
    std::swap(rhs[k], rhs[pivot]);
    for (int i = k + 1; i < 3; ++i) {
      // The factor is taken first because the j = k step overwrites m[i][k].
      const double f = m[i][k] / m[k][k];
      for (int j = k; j < 3; ++j)
        m[i][j] -= f * m[k][j];
      rhs[i] -= f * rhs[k];
    }
  }
  for (int k = 2; k >= 0; --k) {
    double sum = rhs[k];
    for (int j = k + 1; j < 3; ++j)
      sum -= m[k][j] * x[j];
    x[k] = sum / m[k][k];
  }
  return true;
}

} // namespace

double coveredRadius(double a, double b) {
  const double limit = std::min(1.0, growingBranchEnd(a, b));
  if (warpRadius(limit, a, b) <= 1.0)
    return limit;
  // R grows on [0, limit] and crosses 1 inside it: the largest r with R(r) <= 1.
  double lo = 0, hi = limit;
  // The midpoint meets an end once lo and hi are neighbouring doubles, which ends the loop. For a
  // = 0.5, b = 0, R(0.5) = 0.625 raises lo to 0.5, R(0.75) = 1.03125 lowers hi to 0.75, and the
  // search closes in on about 0.732.
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi)
      break;
    (warpRadius(mid, a, b) <= 1.0 ? lo : hi) = mid;
  }
  // The lower end is returned because it keeps R(r) <= 1 even after rounding.
  return lo;
}

std::string inverseRangeProblem(double a, double b, double range) {
  // Written as a negated comparison so that NaN is refused along with zero and negative ranges.
  if (!(range > 0) || !std::isfinite(range))
    return "the range must be a positive radius, got " + formatNumber(range);
  const double turning = growingBranchEnd(a, b);
  if (range > turning)
    return "the warp stops growing at r = " + formatNumber(turning) +
           " (R = " + formatNumber(warpRadius(turning, a, b)) +
           "), so it has no inverse beyond; the range " + formatNumber(range) + " reaches past it";
  return "";
}

InverseError inverseError(double a, double b, double inverseA, double inverseB, double range,
                          int samples) {
  InverseError worst;
  int worstIndex = 0;
  // Both ends are sampled, so samples must be at least 1.
  for (int i = 0; i <= samples; ++i) {
    const double r = range * i / samples;
    double e = std::fabs(composite(r, a, b, inverseA, inverseB));
    if (std::isnan(e))
      e = kInfinity; // an overflow, never a radius that passes unseen
    if (e > worst.worst) {
      worst = InverseError{e, r};
      worstIndex = i;
    }
  }
  if (worst.worst == 0)
    return worst;
  // Golden-section search for the largest |e| between the worst sample's neighbours.
  double lo = range * std::max(worstIndex - 1, 0) / samples;
  double hi = range * std::min(worstIndex + 1, samples) / samples;
  // Since g * g = 1 - g, one inner point can be reused at each step. On [0, 1] the points are
  // 0.382 and 0.618; if the left one is larger, hi becomes 0.618, 0.382 becomes x2 and only 0.236
  // is evaluated.
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  auto value = [&](double r) { return std::fabs(composite(r, a, b, inverseA, inverseB)); };
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double f1 = value(x1), f2 = value(x2);
  for (int i = 0; i < 100 && hi - lo > 1e-15 * range; ++i) {
    if (f1 > f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - g * (hi - lo);
      f1 = value(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + g * (hi - lo);
      f2 = value(x2);
    }
  }
  // A refined radius replaces the sampled one only if its error is larger, so refining cannot
  // lower the reported error.
  for (double r : {x1, x2})
    if (value(r) > worst.worst)
      worst = InverseError{value(r), r};
  return worst;
}

InverseFit fitInverse(double a, double b, double range, int fitSamples, int checkSamples) {
  // Three is the least that gives three distinct reference radii: n = 3 starts from indices 0, 1
  // and 2.
  const int n = std::max(fitSamples, 3);
  // The grid r_i = range i / n, i = 1 ... n (r = 0 is exact for any coefficients), its images
  // s_i = W(r_i), and the basis scaled to [0, 1] by the largest s.
  std::vector<double> c(n), g1(n), g2(n);
  // The warp grows over an accepted range, so its value at the far end is the largest s.
  const double top = warpRadius(range, a, b);
  if (!std::isfinite(top))
    throw FitError("the warp overflows a double within the range (R(" + formatNumber(range) +
                   ") is not finite)");
  for (int i = 0; i < n; ++i) {
    const double r = range * (i + 1) / n;
    const double s = warpRadius(r, a, b);
    c[i] = s - r;
    g1[i] = (s / top) * (s / top);
    g2[i] = g1[i] * (s / top);
  }
  auto errorAt = [&](int i, double alpha, double beta) {
    return c[i] + alpha * g1[i] + beta * g2[i];
  };

  InverseFit fit;
  fit.range = range;
  std::array<int, 3> ref = {n / 3 - 1, 2 * n / 3 - 1, n - 1};
  // A level of -1 lets the first solution through even when its h is 0.
  double alpha = 0, beta = 0, level = -1;
  for (int iteration = 0; iteration < 1000; ++iteration) {
    // The coefficients whose errors at the reference alternate: e_j = (-1)^j h.
    std::array<std::array<double, 3>, 3> m;
    std::array<double, 3> rhs, x{};
    for (int j = 0; j < 3; ++j) {
      // Moving h to the left of c + alpha g1 + beta g2 = (-1)^j h gives it the factor -1, 1, -1,
      // and c goes to the right.
      m[j] = {g1[ref[j]], g2[ref[j]], j % 2 == 0 ? -1.0 : 1.0};
      rhs[j] = -c[ref[j]];
    }
    if (!solve3(m, rhs, x))
      break;
    const double h = x[2];
    // The levelled error grows at every exchange; when rounding stops it, the last step stands.
    if (std::fabs(h) <= level)
      break;
    alpha = x[0];
    beta = x[1];
    level = std::fabs(h);
    fit.iterations = iteration + 1;

    int worst = 0;
    double worstError = 0;
    for (int i = 0; i < n; ++i) {
      const double e = errorAt(i, alpha, beta);
      if (std::fabs(e) > std::fabs(worstError)) {
        worstError = e;
        worst = i;
      }
    }
    // Once no grid error exceeds the levelled one, the fit is the best on the grid; the small
    // margin absorbs rounding.
    if (std::fabs(worstError) <= level * (1.0 + 1e-12))
      break;

    // Single-point exchange that keeps the signs alternating.
    auto sign = [&](int j) { return (j % 2 == 0 ? 1.0 : -1.0) * (h < 0 ? -1.0 : 1.0); };
    const double s = worstError < 0 ? -1.0 : 1.0;
    // The indices stay in ascending order. From {10, 20, 30} with signs +, -, +, a worst error at
    // 5 gives {5, 20, 30} if positive and {5, 10, 20} if negative; at 15 it replaces 10 if
    // positive and 20 if negative.
    if (worst < ref[0]) {
      if (s == sign(0))
        ref[0] = worst;
      else
        ref = {worst, ref[0], ref[1]};
    } else if (worst > ref[2]) {
      if (s == sign(2))
        ref[2] = worst;
      else
        ref = {ref[1], ref[2], worst};
    } else if (worst < ref[1]) {
      ref[s == sign(0) ? 0 : 1] = worst;
    } else {
      ref[s == sign(1) ? 1 : 2] = worst;
    }
  }

  // Undoes the scaling: alpha (s / top)^2 equals a' s^2 when a' = alpha / top^2, and likewise with
  // the cube for beta.
  fit.a = alpha / (top * top);
  fit.b = beta / (top * top * top);
  fit.firstOrder = static_cast<float>(fit.a);
  fit.secondOrder = static_cast<float>(fit.b);
  for (int i = 0; i < n; ++i)
    fit.gridError = std::max(fit.gridError, std::fabs(errorAt(i, alpha, beta)));
  if (!std::isfinite(fit.firstOrder) || !std::isfinite(fit.secondOrder))
    throw FitError("the inverse over radii 0 to " + formatNumber(range) +
                   " needs coefficients beyond the node's float attributes (first_order " +
                   formatNumber(fit.a) + ", second_order " + formatNumber(fit.b) + ")");
  fit.error = inverseError(a, b, fit.firstOrder, fit.secondOrder, range, checkSamples);
  // Finite coefficients can still overflow in the composite; inverseError turns NaN samples into
  // infinity, so this test catches those too.
  if (!std::isfinite(fit.error.worst))
    throw FitError("the inverse's error over radii 0 to " + formatNumber(range) +
                   " overflows a double (first_order " + formatNumber(fit.firstOrder, 9) +
                   ", second_order " + formatNumber(fit.secondOrder, 9) + ")");
  return fit;
}

} // namespace fit
