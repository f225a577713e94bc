// SPDX-License-Identifier: Apache-2.0
#pragma once

// Images in memory: float RGB (and alpha), the renderer's output.

#include <cstddef>
#include <vector>

namespace image {

/// An RGB image of floats: three values per pixel (red, green, blue), rows stored top to bottom,
/// pixels left to right. Values are nominally in 0..1 but are not restricted.
/// Invariant kept by the helpers: rgb.size() == width * height * 3.
struct Image {
  int width = 0, height = 0;
  std::vector<float> rgb;

  /// Sets the size and fills every channel with `value`.
  void resize(int w, int h, float value = 0.0f) {
    width = w;
    height = h;
    rgb.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3u, value);
  }

  bool empty() const { return width <= 0 || height <= 0; }

  /// Index of the red channel of pixel (x, y); requires 0 <= x < width, 0 <= y < height.
  std::size_t index(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)) *
           3u;
  }

  /// The three channels of pixel (x, y); requires 0 <= x < width, 0 <= y < height.
  float *at(int x, int y) { return &rgb[index(x, y)]; }
  const float *at(int x, int y) const { return &rgb[index(x, y)]; }
};

} // namespace image
