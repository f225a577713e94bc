// SPDX-License-Identifier: Apache-2.0
#include "radial/canvas.h"

#include "radial/radial_model.h"

#include <cmath>

namespace radial {

const char *canvasName(CanvasKind kind) {
  switch (kind) {
  case CanvasKind::Width:
    return "width";
  case CanvasKind::Diagonal:
    return "diagonal";
  case CanvasKind::Frame:
    break;
  }
  return "frame";
}

// Compares against canvasName for each kind, so both directions share one spelling. The match is
// exact, and an unknown or empty name gives nullopt.
std::optional<CanvasKind> canvasFromName(const std::string &name) {
  for (const CanvasKind kind : {CanvasKind::Frame, CanvasKind::Width, CanvasKind::Diagonal})
    if (name == canvasName(kind))
      return kind;
  return std::nullopt;
}

Canvas makeCanvas(CanvasKind kind, double frameWidth, double frameHeight, double scale) {
  Canvas c;
  c.kind = kind;
  c.scale = scale;
  const double diagonal = std::hypot(frameWidth, frameHeight);
  switch (kind) {
  case CanvasKind::Frame:
    c.width = frameWidth;
    c.height = frameHeight;
    c.cornerRadius = std::sqrt(2.0);
    break;
  case CanvasKind::Width:
    c.width = c.height = frameWidth;
    c.cornerRadius = diagonal / frameWidth;
    break;
  case CanvasKind::Diagonal:
    c.width = c.height = diagonal;
    c.cornerRadius = 1.0;
    break;
  }
  c.width *= scale;
  c.height *= scale;
  // A larger canvas puts the frame's corner at a smaller radius: scale 2 halves it.
  c.cornerRadius /= scale;
  // The plate spans frameWidth / width of the canvas's u, centred: c = p * repeat + (1 - repeat)/2.
  c.repeatU = frameWidth / c.width;
  c.repeatV = frameHeight / c.height;
  // The offsets centre the plate: a 16 by 9 frame on a Width canvas at scale 1 has repeatV 0.5625
  // and offsetV 0.21875.
  c.offsetU = 0.5 * (1.0 - c.repeatU);
  c.offsetV = 0.5 * (1.0 - c.repeatV);
  return c;
}

InverseCanvas inverseCanvasScale(double a, double b, double cornerRadius) {
  InverseCanvas result;
  const double end = growingBranchEnd(a, b);
  if (std::isfinite(end)) {
    result.foldRadius = end;
    result.foldReach = warpRadius(end, a, b);
    // The fold comes before the corner, so no root exists and scale keeps its default. The negated
    // test also catches a NaN reach.
    if (!(result.foldReach >= cornerRadius))
      return result;
  }
  // R grows on [0, end): bracket the root, then bisect (R is monotone there, so this converges
  // to the double nearest the root whatever the coefficients).
  double lo = 0.0, hi = std::isfinite(end) ? end : 1.0;
  // With no fold to bound the search, hi doubles from 1 until it passes the root; the cap ends the
  // loop if R never gets there.
  while (!std::isfinite(end) && warpRadius(hi, a, b) < cornerRadius && hi < 1e300)
    hi *= 2.0;
  for (int i = 0; i < 2000 && lo < hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    // No double lies strictly between lo and hi any more.
    if (mid <= lo || mid >= hi)
      break;
    (warpRadius(mid, a, b) < cornerRadius ? lo : hi) = mid;
  }
  result.scale = hi;
  return result;
}

// The factor is squared for b: scale 2 turns (0.1, 0.01) into (0.2, 0.04).
Coefficients scaledCoefficients(double a, double b, double scale) {
  return {a * scale, b * scale * scale};
}

} // namespace radial
