/*
 * Turns a uv pair into a colour, either from an image, by nearest or bilinear lookup, or from a
 * computed 8 by 8 checker. Image lookups flip v, so v = 1 lands on row 0, and clamp at the edges,
 * while the checker repeats with each whole unit of u and v. An empty image gives black.
 */
#include "render/texture_sampling.h"

#include <cmath>

namespace render {
namespace {

/// floor(p) as an index clamped to [0, n-1]; NaN gives 0.
int clampedFloor(double p, int n) {
  const double f = std::floor(p);
  // The negated comparison is also true for NaN, which must not reach the integer cast.
  if (!(f >= 0.0))
    return 0;
  if (f >= static_cast<double>(n - 1))
    return n - 1;
  return static_cast<int>(f);
}

int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

/// Continuous texel coordinate (centres at integers) limited to [-1, n], which leaves the
/// clamped result unchanged and keeps infinities out of the arithmetic. NaN gives -1 (texel 0).
double texelCoordinate(double p, int n) {
  if (!(p >= -1.0))
    return -1.0;
  if (p > static_cast<double>(n))
    return static_cast<double>(n);
  return p;
}

double lerp(double a, double b, double t) { return a * (1.0 - t) + b * t; }

double distanceToInteger(double s) { return std::fmin(s - std::floor(s), std::ceil(s) - s); }

} // namespace

Rgb sampleNearest(const Image &img, float u, float v) {
  if (img.empty())
    return {0.0f, 0.0f, 0.0f};
  const int x = clampedFloor(static_cast<double>(u) * img.width, img.width);
  const int y = clampedFloor((1.0 - static_cast<double>(v)) * img.height, img.height);
  const float *p = img.at(x, y);
  return {p[0], p[1], p[2]};
}

Rgb sampleBilinear(const Image &img, float u, float v) {
  if (img.empty())
    return {0.0f, 0.0f, 0.0f};
  // Texel centres lie half a texel in, hence the 0.5: with width 4, u = 0.5 gives px = 1.5, which
  // mixes texels 1 and 2 equally.
  const double px = texelCoordinate(static_cast<double>(u) * img.width - 0.5, img.width);
  const double py = texelCoordinate((1.0 - static_cast<double>(v)) * img.height - 0.5, img.height);
  const double fx = std::floor(px), fy = std::floor(py);
  const double tx = px - fx, ty = py - fy;
  const int x0 = clampIndex(static_cast<int>(fx), img.width);
  const int x1 = clampIndex(static_cast<int>(fx) + 1, img.width);
  const int y0 = clampIndex(static_cast<int>(fy), img.height);
  const int y1 = clampIndex(static_cast<int>(fy) + 1, img.height);
  const float *a = img.at(x0, y0);
  const float *b = img.at(x1, y0);
  const float *c = img.at(x0, y1);
  const float *d = img.at(x1, y1);
  float out[3];
  for (int i = 0; i < 3; ++i)
    out[i] = static_cast<float>(lerp(lerp(a[i], b[i], tx), lerp(c[i], d[i], tx), ty));
  return {out[0], out[1], out[2]};
}

Rgb checker(float u, float v) {
  if (!std::isfinite(u) || !std::isfinite(v))
    return kCheckerInvalid;
  const double du = u, dv = v;
  const double s = 8.0 * (du - std::floor(du));
  const double t = 8.0 * (dv - std::floor(dv));
  // s and t count cells, so 0.032 is 0.004 of a uv unit on either side of a grid line.
  if (distanceToInteger(s) < 0.032 || distanceToInteger(t) < 0.032)
    return kCheckerLine;
  const int col = static_cast<int>(std::fmin(std::floor(s), 7.0));
  const int row = static_cast<int>(std::fmin(std::floor(t), 7.0));
  // Red and green hold the cell's centre: u = 0.3 gives s = 2.4, column 2 and red 2.5 / 8 =
  // 0.3125. Blue alternates between neighbouring cells.
  return {static_cast<float>((col + 0.5) / 8.0), static_cast<float>((row + 0.5) / 8.0),
          (col + row) % 2 == 0 ? 0.25f : 0.85f};
}

} // namespace render
