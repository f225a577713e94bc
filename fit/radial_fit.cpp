// SPDX-License-Identifier: Apache-2.0
#include "fit/radial_fit.h"

#include "fit/fit_error.h"
#include "fit/number_text.h"
#include "radial/radial_model.h"
#include "radial_remap.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace fit {
namespace {

/// Coordinates beyond this are no texture-space point; they would also overflow r^3 sums.
constexpr double kMaxCoordinate = 1e6;

/// Below this ratio of the second diagonal of R to the first (columns of unit length: the sine of
/// the angle between the r^2 and r^3 columns), a and b cannot be told apart in double: the
/// condition number exceeds 1e9, so the solution would lose the digits a float needs.
constexpr double kSingularRatio = 1e-9;

void checkCoordinates(const Pair &p) {
  const double values[] = {p.u, p.v, p.su, p.sv};
  const char *names[] = {"u", "v", "u'", "v'"};
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(values[i]))
      throw FitError(std::string(names[i]) + " is not a finite number", p.line);
    if (std::fabs(values[i]) > kMaxCoordinate)
      throw FitError(std::string(names[i]) + " = " + formatNumber(values[i]) +
                         " is far outside texture space (more than 1e6 from the centre)",
                     p.line);
  }
}

/// One row of the least-squares system: [r^2 r^3] [a b]' = s - r.
struct Row {
  double x1, x2, y;
};

/// Applies the Householder reflection that zeroes column `k` of `rows` below row k, to columns
/// k.. and the right-hand side. `col` picks a column of a row.
template <class Column> bool reflect(std::vector<Row> &rows, std::size_t k, Column col) {
  double norm = 0;
  for (std::size_t i = k; i < rows.size(); ++i)
    norm = std::hypot(norm, col(rows[i]));
  if (norm == 0)
    return false;
  const double alpha = col(rows[k]) > 0 ? -norm : norm;
  // v = x - alpha e_k; H = I - 2 v v' / (v'v), with v'v = 2 norm (norm + |x_k|).
  std::vector<double> v(rows.size() - k);
  for (std::size_t i = k; i < rows.size(); ++i)
    v[i - k] = col(rows[i]);
  v[0] -= alpha;
  const double vv = 2.0 * norm * (norm + std::fabs(col(rows[k])));
  auto apply = [&](auto member) {
    double dot = 0;
    for (std::size_t i = k; i < rows.size(); ++i)
      dot += v[i - k] * rows[i].*member;
    const double scale = 2.0 * dot / vv;
    for (std::size_t i = k; i < rows.size(); ++i)
      rows[i].*member -= scale * v[i - k];
  };
  if (k == 0)
    apply(&Row::x1);
  apply(&Row::x2);
  apply(&Row::y);
  return true;
}

void accumulate(ResidualStats &stats, double value, int line, double &sumSquares) {
  sumSquares += value * value;
  if (std::fabs(value) > stats.max) {
    stats.max = std::fabs(value);
    stats.maxLine = line;
  }
}

} // namespace

PairFit fitPairs(const std::vector<Pair> &pairs, std::optional<PixelScale> size) {
  PairFit fit;
  fit.pairs = static_cast<int>(pairs.size());
  std::vector<Row> rows;
  int firstUsedLine = 0;
  for (const Pair &p : pairs) {
    checkCoordinates(p);
    const double du = p.u - 0.5, dv = p.v - 0.5;
    const double r = radial::normalisedRadius(du, dv);
    if (r == 0) {
      ++fit.atCentre;
      continue;
    }
    // The source point's signed radius along the ray through (u, v).
    const double s = 4.0 * (du * (p.su - 0.5) + dv * (p.sv - 0.5)) / r;
    rows.push_back(Row{r * r, r * r * r, s - r});
    if (firstUsedLine == 0)
      firstUsedLine = p.line;
  }

  if (pairs.empty())
    throw FitError("no pairs: the fit needs pairs at two radii at least");
  if (rows.empty())
    throw FitError(std::string(pairs.size() == 1 ? "the only pair is" : "every pair is") +
                   " at the centre (0.5, 0.5), where the warp does nothing: no a or b to fit");
  if (rows.size() == 1)
    throw FitError("only one pair off the centre: the fit needs pairs at two radii at least",
                   firstUsedLine);

  // Scale both columns to unit length, so the conditioning test below measures only the angle
  // between them.
  double norm1 = 0, norm2 = 0;
  for (const Row &row : rows) {
    norm1 = std::hypot(norm1, row.x1);
    norm2 = std::hypot(norm2, row.x2);
  }
  for (Row &row : rows) {
    row.x1 /= norm1;
    row.x2 /= norm2;
  }
  reflect(rows, 0, [](const Row &row) { return row.x1; });
  const bool independent = reflect(rows, 1, [](const Row &row) { return row.x2; });
  const double r11 = rows[0].x1, r12 = rows[0].x2, r22 = rows[1].x2;
  if (!independent || !(std::fabs(r22) > kSingularRatio * std::fabs(r11)))
    throw FitError("singular system: every pair off the centre lies at (nearly) the same "
                   "radius, so a and b cannot be told apart; add pairs at other radii");
  const double bScaled = rows[1].y / r22;
  const double aScaled = (rows[0].y - r12 * bScaled) / r11;
  fit.a = aScaled / norm1;
  fit.b = bScaled / norm2;
  fit.firstOrder = static_cast<float>(fit.a);
  fit.secondOrder = static_cast<float>(fit.b);
  if (!std::isfinite(fit.firstOrder) || !std::isfinite(fit.secondOrder))
    throw FitError("the fitted coefficients (first_order " + formatNumber(fit.a) +
                   ", second_order " + formatNumber(fit.b) +
                   ") do not fit in the node's float attributes");

  // Residuals of the node itself.
  double radialSquares = 0, tangentialSquares = 0, radialPxSquares = 0, tangentialPxSquares = 0;
  Residuals px;
  for (const Pair &p : pairs) {
    const RadialRemap node = remapRadial(static_cast<float>(p.u), static_cast<float>(p.v),
                                         fit.firstOrder, fit.secondOrder);
    if (node.outside)
      ++fit.outside;
    const double du = p.u - 0.5, dv = p.v - 0.5;
    const double length = std::sqrt(du * du + dv * dv);
    const double eu = p.su - node.u, ev = p.sv - node.v;
    double radial = 0, tangential = 0, radialPx = 0, tangentialPx = 0;
    if (length == 0) {
      tangential = std::hypot(eu, ev);
      if (size)
        tangentialPx = std::hypot(eu * size->u, ev * size->v);
    } else {
      const double cu = du / length, cv = dv / length;
      radial = eu * cu + ev * cv;
      // The source point's distance from the line through the centre and (u, v).
      tangential = std::fabs((p.sv - 0.5) * cu - (p.su - 0.5) * cv);
      if (size) {
        radialPx = std::fabs(radial) * std::hypot(cu * size->u, cv * size->v);
        tangentialPx = tangential * std::hypot(cv * size->u, cu * size->v);
      }
    }
    if (!std::isfinite(radial) || !std::isfinite(radialPx))
      throw FitError("the node with the fitted coefficients (first_order " +
                         formatNumber(fit.firstOrder, 9) + ", second_order " +
                         formatNumber(fit.secondOrder, 9) + ") overflows a float at this pair",
                     p.line);
    accumulate(fit.uv.radial, radial, p.line, radialSquares);
    accumulate(fit.uv.tangential, tangential, p.line, tangentialSquares);
    if (size) {
      accumulate(px.radial, radialPx, p.line, radialPxSquares);
      accumulate(px.tangential, tangentialPx, p.line, tangentialPxSquares);
    }
  }
  const double n = static_cast<double>(pairs.size());
  fit.uv.radial.rms = std::sqrt(radialSquares / n);
  fit.uv.tangential.rms = std::sqrt(tangentialSquares / n);
  if (size) {
    px.radial.rms = std::sqrt(radialPxSquares / n);
    px.tangential.rms = std::sqrt(tangentialPxSquares / n);
    fit.pixels = px;
  }
  return fit;
}

} // namespace fit
