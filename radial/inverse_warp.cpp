// SPDX-License-Identifier: Apache-2.0
#include "radial/inverse_warp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace radial {

double inverseRadius(double rho, double a, double b) {
  if (!(rho >= 0.0) || !std::isfinite(rho))
    return std::numeric_limits<double>::quiet_NaN();
  const double top = std::min(growingBranchEnd(a, b), 1.0);
  if (rho > warpRadius(top, a, b))
    return std::numeric_limits<double>::quiet_NaN();
  if (rho == 0.0)
    return 0.0;
  // R - rho is increasing on [lo, hi], negative at lo and not negative at hi.
  double lo = 0.0, hi = top;
  double r = std::min(rho, top);
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double f = warpRadius(r, a, b) - rho;
    if (f == 0.0)
      return r;
    (f < 0.0 ? lo : hi) = r;
    const double d = warpSlope(r, a, b);
    double next = r - f / d;
    if (next == r)
      return r; // the Newton step is below the resolution of r
    if (!(d > 0.0) || !(next > lo && next < hi))
      next = 0.5 * (lo + hi);
    if (!(lo < next && next < hi))
      break; // no double left between the bracket's ends
    r = next;
  }
  // The end of the bracket whose R is closer to rho.
  return std::fabs(warpRadius(lo, a, b) - rho) < std::fabs(warpRadius(hi, a, b) - rho) ? lo : hi;
}

InverseRemap inverseRemapRadial(float u, float v, float firstOrder, float secondOrder) {
  const double du = static_cast<double>(u) - 0.5;
  const double dv = static_cast<double>(v) - 0.5;
  const double rho = std::sqrt(4.0 * du * du + 4.0 * dv * dv);
  const double r = inverseRadius(rho, firstOrder, secondOrder);
  if (std::isnan(r))
    return {u, v, true};
  if (rho == 0.0)
    return {u, v, false};
  return {static_cast<float>(((2.0 * du) * r / rho + 1.0) * 0.5),
          static_cast<float>(((2.0 * dv) * r / rho + 1.0) * 0.5), false};
}

} // namespace radial
