// SPDX-License-Identifier: Apache-2.0
#include "renderjob/fold_warning.h"

#include "radial/radial_model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace renderjob {

bool warpFolds(double a, double b, double &radius) {
  const double turning = radial::growingBranchEnd(a, b);
  if (!(turning < kImageReach))
    return false;
  // R falls from the turning radius until R' has its second root (1 / (3 b turning), the roots'
  // product, when b > 0; none otherwise), so its least value in reach is at the end of that fall.
  const double rises =
      b > 0.0 ? 1.0 / (3.0 * b * turning) : std::numeric_limits<double>::infinity();
  const double end = std::min(rises, kImageReach);
  if (!(radial::warpRadius(end, a, b) <= 1.0))
    return false;
  radius = turning;
  return true;
}

namespace {

/// The shortest text that reads back as the float.
std::string shortest(float value) {
  char text[32];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

} // namespace

std::string foldWarning(const std::string &what, float a, float b) {
  double radius = 0.0;
  if (!warpFolds(a, b, radius))
    return {};
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.3g", radius);
  return "warning: " + what + " (first_order " + shortest(a) + ", second_order " + shortest(b) +
         ") stops growing at radius " + shown +
         ", inside the circle: beyond it the image folds back in mirrored rings; set both "
         "coefficients";
}

} // namespace renderjob
