// SPDX-License-Identifier: Apache-2.0
#pragma once

// The radialWarp node's radial model in double precision, outside the module: the warp's radius
// R(r) = r + a r^2 + b r^3 (a = "first_order", b = "second_order"), its derivative, and where it
// stops growing. Used by the inverse warp (the radialWarpInverse node) and by the fitting tools.

#include <cmath>

namespace radial {

/// The radialWarp node's defaults for "first_order" (a) and "second_order" (b), as the module
/// creates its attributes: what every tool outside the module assumes where nothing sets them.
constexpr double kNodeFirstOrder = 0.5;
constexpr double kNodeSecondOrder = -0.45;

/// R(r), with the association remapRadial uses: ((r * b + a) * r + 1) * r.
inline double warpRadius(double r, double a, double b) { return ((r * b + a) * r + 1.0) * r; }

/// dR/dr = 1 + 2 a r + 3 b r^2.
inline double warpSlope(double r, double a, double b) { return (3.0 * b * r + 2.0 * a) * r + 1.0; }

/// The node's normalised radius of an offset (du, dv) from the centre (0.5, 0.5): twice the
/// distance, so that r = 1 on the circle inscribed in the unit square (remapRadial's r, before
/// its rounding to float).
inline double normalisedRadius(double du, double dv) {
  return std::sqrt(4.0 * du * du + 4.0 * dv * dv);
}

/// The end of the growing branch, the branch that contains the centre and on which the warp is
/// one-to-one: the smallest r > 0 where R' changes sign from positive to negative, or +infinity
/// when R' stays positive for every r > 0. Where R' only touches zero at one point (a double root,
/// discriminant exactly zero) R keeps growing through it, so that is +infinity too.
double growingBranchEnd(double a, double b);

} // namespace radial
