// SPDX-License-Identifier: Apache-2.0
#pragma once

// The limits of what the tools render, defined once for the renderer and the command lines.

namespace render {

/// The largest side, in pixels, of an image the tools make (a render, an ST map).
constexpr int kMaxImageSide = 32768;

/// The most samples per pixel side (N of N x N).
constexpr int kMaxSamplesPerSide = 16;

} // namespace render
