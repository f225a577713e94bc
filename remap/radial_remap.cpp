// SPDX-License-Identifier: Apache-2.0
#include "radial_remap.h"

#include <cmath>

RadialRemap remapRadial(float u, float v, float firstOrder, float secondOrder) {
  const double du = static_cast<double>(u) - 0.5;
  const double dv = static_cast<double>(v) - 0.5;

  const float r = static_cast<float>(std::sqrt(4.0 * du * du + 4.0 * dv * dv));
  // The polynomial and the ratio below start from r as rounded to float, so the pair follows from
  // exactly the r and R that are returned.
  const double rd = r;
  const float scaled = static_cast<float>(
      ((rd * static_cast<double>(secondOrder) + static_cast<double>(firstOrder)) * rd + 1.0) * rd);
  const double sd = scaled;

  RadialRemap result;
  result.radius = r;
  result.scaledRadius = scaled;
  result.outside = scaled > 1.0f;
  if (r == 0.0f) {
    // The centre itself: R/r tends to 1, so the pair stays where it is.
    result.u = u;
    result.v = v;
  } else {
    // With u = 0, v = 0.5 and coefficients 0.5 and -0.45, r = 1 and R = 1.05, so u becomes (-1.05
    // + 1) * 0.5 = -0.025.
    result.v = static_cast<float>(((2.0 * dv) * sd / rd + 1.0) * 0.5);
    result.u = static_cast<float>(((2.0 * du) * sd / rd + 1.0) * 0.5);
  }
  return result;
}
