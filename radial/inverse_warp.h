// SPDX-License-Identifier: Apache-2.0
#pragma once

// The inverse of the node's warp, in double precision outside the module.

#include "radial/radial_model.h"

namespace radial {

/// The inverse of the radialWarp node's warp, computed directly in double precision.
///
/// The node carries a pair at normalised radius r (twice its distance from the centre (0.5, 0.5))
/// to the same direction at R(r) = r + a r^2 + b r^3, with a = "first_order", b = "second_order".
/// R grows from R(0) = 0 with slope 1 until its derivative R'(r) = 1 + 2a r + 3b r^2 first falls to
/// zero, at growingBranchEnd(a, b); beyond it a strong warp folds back on itself and one output
/// radius can have two or three preimages. The inverse here uses only that first, growing branch:
/// the one that contains the centre and on which the warp is one-to-one.

/// The radius r in [0, min(growingBranchEnd, 1)] with R(r) = rho, solved by Newton's method kept
/// inside a bracket (bisection whenever a Newton step would leave it), to double precision. NaN
/// when there is none: rho beyond R at the end of that interval (no preimage on the growing branch,
/// or one beyond the unit circle), negative, or not finite.
double inverseRadius(double rho, double firstOrder, double secondOrder);

/// The pair the node's warp carries onto (u, v), and whether there is none.
struct InverseRemap {
  float u; ///< preimage u (rounded from double), or the input u when outside
  float v; ///< preimage v, or the input v when outside
  /// No preimage with r <= 1 on the growing branch (the node's R > 1 rule, mirrored: r exactly 1
  /// is inside), or a non-finite input.
  bool outside;
};

/// Inverts remapRadial: the preimage keeps the direction of (u, v) from the centre and its radius
/// is inverseRadius(rho) for the input's radius rho = sqrt(4 du^2 + 4 dv^2) (du = u - 0.5,
/// dv = v - 0.5, in double); the centre maps to itself. The pair is computed in double as
/// ((2 du) r / rho + 1) / 2 and rounded to float once. Pure; no failure path.
InverseRemap inverseRemapRadial(float u, float v, float firstOrder, float secondOrder);

} // namespace radial
