// SPDX-License-Identifier: Apache-2.0
#pragma once

// Texture filters: how an image texture looks up its texels.

namespace textures {

/// How an image texture looks its texels up: the nearest texel, or the bilinear blend of four.
enum class TextureFilter { Nearest, Bilinear };

/// Every filter, in the order options and messages list them.
constexpr TextureFilter kTextureFilters[] = {TextureFilter::Nearest, TextureFilter::Bilinear};

/// The filter's name in options, scene files and the preview: "nearest" or "bilinear".
constexpr const char *filterName(TextureFilter filter) {
  return filter == TextureFilter::Nearest ? "nearest" : "bilinear";
}

} // namespace textures
