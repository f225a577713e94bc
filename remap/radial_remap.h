// SPDX-License-Identifier: Apache-2.0
#ifndef RADIALWARP_RADIAL_REMAP_H
#define RADIALWARP_RADIAL_REMAP_H

/// The result of warping one texture-coordinate pair radially about the centre (0.5, 0.5).
struct RadialRemap {
  float u;            ///< warped u
  float v;            ///< warped v
  float radius;       ///< r: twice the distance of the input from the centre
  float scaledRadius; ///< R = r + firstOrder * r^2 + secondOrder * r^3
  bool outside;       ///< R > 1 (R exactly 1, or not a number, is inside)
};

/// Warps (u, v): the point keeps its direction from the centre and its normalised radius r
/// becomes R. Intermediates are doubles; r, R and the warped pair are rounded to float. Nothing
/// is clamped. At the exact centre the pair is returned unchanged. Pure; no failure path.
RadialRemap remapRadial(float u, float v, float firstOrder, float secondOrder);

#endif
