// SPDX-License-Identifier: Apache-2.0
#pragma once

// The warning for a warp that folds the image back on itself.

#include <string>

namespace renderjob {

/// The radius the image reaches from its centre, at its corners (the node's normalised radius).
constexpr double kImageReach = 1.4142135623730951;

/// Whether the warp R = r + a r^2 + b r^3 folds the image back on itself: R stops growing
/// (R'(r) <= 0) at some r within kImageReach where R(r) <= 1, so the node shows the texture there,
/// mirrored, instead of its fill. `radius` is then where it stops growing, the first r > 0 with
/// R'(r) = 0.
bool warpFolds(double a, double b, double &radius);

/// The one-line warning for a node whose float coefficients fold the image (warpFolds), naming
/// the warp as `what` (the options, or a scene's node) and the radius; empty when they do not.
std::string foldWarning(const std::string &what, float a, float b);

} // namespace renderjob
