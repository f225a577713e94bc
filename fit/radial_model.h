// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cmath>

namespace fit {

/// The node's radial model in double, with the association remapRadial uses:
/// R = ((r * b + a) * r + 1) * r.
inline double warpRadius(double r, double a, double b) { return ((r * b + a) * r + 1.0) * r; }

/// dR/dr = 1 + 2 a r + 3 b r^2.
inline double warpSlope(double r, double a, double b) { return (3.0 * b * r + 2.0 * a) * r + 1.0; }

/// The node's normalised radius of an offset (du, dv) from the centre (0.5, 0.5): twice the
/// distance, so that r = 1 on the circle inscribed in the unit square (remapRadial's r, before
/// its rounding to float).
inline double normalisedRadius(double du, double dv) {
  return std::sqrt(4.0 * du * du + 4.0 * dv * dv);
}

} // namespace fit
