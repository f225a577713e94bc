// SPDX-License-Identifier: Apache-2.0
#pragma once

// Texture lookups: nearest and bilinear samples of a texture at a uv pair, in linear light.

#include "image/texture.h"

#include <cstddef>

namespace image {

struct Rgb {
  float r, g, b;
};

// Both lookups decode texels to linear light first (see Texture) and filter the decoded values;
// grey textures answer their one channel in r, g and b. For float linear texels the result is
// exactly the arithmetic below on the stored values.

// Windows (see Texture::displayX): uv 0 to 1 spans the texture's display window (W x H below),
// which may lie partly or wholly beyond its stored texels (its data window). A texel position
// among the stored ones reads them; one inside the display window but outside them is
// transparent black (0); positions beyond the rectangle bounding both are clamped into it first
// (so a texture whose texels cover its display window clamps to its edge texels, and one cropped
// to a bounding box is black around it). "The image" below is that rectangle, in which texel 0
// is the first stored texel.

/// Nearest-texel lookup. Texel column x covers u in [x/W, (x+1)/W); row y (counted from the top)
/// covers v in (1-(y+1)/H, 1-y/H], i.e. the texel is (floor(u*W), floor((1-v)*H)) computed in
/// double and clamped to the image. A NaN coordinate selects texel 0 on that axis. An empty
/// image gives black.
Rgb sampleNearest(const Texture &tex, float u, float v);

/// Bilinear lookup with texel centres at u = (x+0.5)/W and 1-v = (y+0.5)/H. With
/// px = u*W - 0.5, x0 = floor(px), tx = px - x0 (likewise py = (1-v)*H - 0.5 for y0, ty), the
/// result is lerp(lerp(T(x0,y0), T(x0+1,y0), tx), lerp(T(x0,y0+1), T(x0+1,y0+1), tx), ty) with
/// lerp(a, b, t) = a*(1-t) + b*t, T clamping its indices to the image, all in double and rounded
/// to float once at the end. A NaN coordinate behaves as texel 0's centre on that axis. An empty
/// image gives black.
Rgb sampleBilinear(const Texture &tex, float u, float v);

/// The lookups above on the colour of `tex` multiplied texel by texel by `alpha` (a grey texture
/// of the same size) before filtering: premultiplied colour, so that colour does not bleed from
/// texels that are transparent. Black when the sizes differ.
Rgb samplePremultipliedNearest(const Texture &tex, const Texture &alpha, float u, float v);
Rgb samplePremultipliedBilinear(const Texture &tex, const Texture &alpha, float u, float v);

/// The four lookups above at many pairs: out[i] is the single lookup at pair i, bit for bit, with
/// the texture's storage and frame looked at once for them all. The pairs are 2 * `count` floats
/// at uv: u0, v0, u1, v1, ...
void sampleNearestMany(const Texture &tex, const float *uv, std::size_t count, Rgb *out);
void sampleBilinearMany(const Texture &tex, const float *uv, std::size_t count, Rgb *out);
void samplePremultipliedNearestMany(const Texture &tex, const Texture &alpha, const float *uv,
                                    std::size_t count, Rgb *out);
void samplePremultipliedBilinearMany(const Texture &tex, const Texture &alpha, const float *uv,
                                     std::size_t count, Rgb *out);

/// The alpha of a texture without one: its nearest (or bilinear) lookup of 1 at every stored
/// texel, under the rules above: 1 wherever the texels cover the frame, 0 in the frame beyond
/// them, filtered at their edge. 0 for an empty texture.
float sampleCoverage(const Texture &tex, float u, float v, bool nearest);

/// The grid line colour of checker().
constexpr Rgb kCheckerLine = {0.1f, 0.1f, 0.1f};
/// checker()'s colour for a NaN or infinite coordinate.
constexpr Rgb kCheckerInvalid = {1.0f, 0.0f, 1.0f};

/// A procedural test pattern of 8x8 squares per unit of uv, repeating with period 1 on both axes.
/// Exact definition (all arithmetic in double):
///   non-finite u or v                     -> kCheckerInvalid
///   s = 8*(u - floor(u)), t = 8*(v - floor(v))            (both in [0, 8])
///   min(s - floor(s), ceil(s) - s) < 0.032, or the same for t
///     (within 0.004 in uv of a multiple of 1/8)           -> kCheckerLine
///   otherwise, with col = min(floor(s), 7), row = min(floor(t), 7)
///     (col counts from u = 0 rightwards, row from v = 0 upwards):
///     r = (col + 0.5) / 8, g = (row + 0.5) / 8, b = 0.25 if col + row is even else 0.85
Rgb checker(float u, float v);

} // namespace image
