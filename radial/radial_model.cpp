// SPDX-License-Identifier: Apache-2.0
#include "radial/radial_model.h"

#include <algorithm>
#include <limits>

namespace radial {

double growingBranchEnd(double a, double b) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // Roots of 3b r^2 + 2a r + 1. Their product is 1 / (3b), so for b < 0 exactly one is positive;
  // for b > 0 both have the sign of -a.
  if (b == 0.0)
    return a < 0.0 ? -1.0 / (2.0 * a) : kInfinity;
  const double discriminant = 4.0 * a * a - 12.0 * b;
  if (!(discriminant > 0.0))
    return kInfinity;
  // The form that does not cancel: q = -(2a + sign(2a) sqrt(D)) / 2, roots q / (3b) and 1 / q.
  const double q = -0.5 * (2.0 * a + std::copysign(std::sqrt(discriminant), a));
  const double roots[2] = {q / (3.0 * b), 1.0 / q};
  double end = kInfinity;
  for (const double root : roots)
    if (root > 0.0)
      end = std::min(end, root);
  return end;
}

} // namespace radial
