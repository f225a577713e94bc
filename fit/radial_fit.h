// SPDX-License-Identifier: Apache-2.0
#pragma once

// Least-squares fits of the node's coefficients to measured pairs, and the residuals of a fit.

#include <optional>
#include <vector>

namespace fit {

/// One measured correspondence in the node's texture space: the output point (u, v) should show
/// the source point (su, sv). `line` is the input line it came from (0 when it has none).
struct Pair {
  double u = 0, v = 0, su = 0, sv = 0;
  int line = 0;
};

/// An image size in pixels: u spans `width` pixels, v spans `height`.
struct PixelSize {
  int width = 0, height = 0;
};

/// Pixels per unit of texture space along u and along v: an image's size, or a canvas's (whose
/// sides need not be whole pixels).
struct PixelScale {
  double u = 0, v = 0;
  PixelScale() = default;
  PixelScale(double perU, double perV) : u(perU), v(perV) {}
  PixelScale(PixelSize size) : u(size.width), v(size.height) {} // NOLINT: an image's own scale
};

/// The root mean square and the largest magnitude of one residual component over all pairs, and
/// the line of the pair with the largest (0 when every residual is 0).
struct ResidualStats {
  double rms = 0, max = 0;
  int maxLine = 0;
};

/// Residuals of the node with the fitted coefficients. `radial` is the error along the ray from
/// the centre through (u, v), which a and b move; `tangential` the distance of the source point
/// from that line, which no a and b can change (for a pair at the centre, where the node keeps
/// the point, its whole offset).
struct Residuals {
  ResidualStats radial, tangential;
};

struct PairFit {
  double a = 0, b = 0;                   ///< the least-squares solution in double
  float firstOrder = 0, secondOrder = 0; ///< a and b as the node's float attributes hold them
  int pairs = 0;                         ///< pairs read
  int atCentre = 0;                      ///< of those, pairs exactly at the centre (not fitted)
  /// Of those, pairs where the node with the fitted coefficients gives its fill colour (R > 1):
  /// fitted like the others, but the node never shows their source points.
  int outside = 0;
  Residuals uv;                    ///< in texture-space units
  std::optional<Residuals> pixels; ///< in pixels of the given scale, when one was given
};

/// Fits a and b of R = r + a r^2 + b r^3 to the pairs by linear least squares, in double.
///
/// Each pair off the centre gives one equation R(r) = s, where r is the normalised radius of
/// (u, v) (twice its distance from the centre, as the node has it) and s the signed normalised
/// length of the source point's projection onto the ray through (u, v). Minimising the squared
/// radial errors therefore minimises the squared uv distance between each source point and the
/// node's warped point: the tangential part adds a constant no coefficients can change. The
/// system [r^2 r^3][a b]' = s - r is solved by Householder QR on columns scaled to unit length.
///
/// The residuals are those of the node itself: remapRadial with the coefficients rounded to
/// float and each (u, v) rounded to float, against the source point.
///
/// Throws FitError (naming a line where one is at fault) for fewer than two pairs off the
/// centre, pairs at the centre only, and a singular system (every pair at the same radius, or
/// radii too close to tell a from b); also when a coefficient does not fit in a float.
PairFit fitPairs(const std::vector<Pair> &pairs, std::optional<PixelScale> size = std::nullopt);

} // namespace fit
