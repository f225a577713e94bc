// SPDX-License-Identifier: Apache-2.0
#pragma once

// Texture filters: how an image texture looks up its texels.

namespace textures {

/// How an image texture looks its texels up: the nearest texel, or the bilinear blend of four.
enum class TextureFilter { Nearest, Bilinear };

} // namespace textures
