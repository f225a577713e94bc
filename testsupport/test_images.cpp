// SPDX-License-Identifier: Apache-2.0
#include "testsupport/test_images.h"

#include <cmath>
#include <sstream>

namespace testsupport {

// Fills images from formulas of the pixel position, so a test can work out any texel by itself,
// and compares images exactly. The comparison returns a gtest result whose message carries the
// evidence.
image::Texture labelledTexture(int w, int h) {
  image::Image img;
  img.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float *p = img.at(x, y);
      // The offsets keep values strictly between 0 and 1: a width of 3 gives 0.25, 0.5 and 0.75.
      p[0] = static_cast<float>(x + 1) / static_cast<float>(w + 1);
      p[1] = static_cast<float>(y + 1) / static_cast<float>(h + 1);
      p[2] = static_cast<float>((x + y) % 3) / 2.0f;
    }
  return image::Texture::fromImage(img);
}

image::Image smoothImage(int w, int h) {
  image::Image img;
  img.resize(w, h);
  const double pi = 3.14159265358979323846;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pixel centres, with t growing upwards: in an image two rows high, row 0 has t = 0.75.
      const double s = (x + 0.5) / w, t = 1.0 - (y + 0.5) / h;
      float *p = img.at(x, y);
      p[0] = static_cast<float>(0.5 + 0.4 * std::sin(2.0 * pi * 1.5 * s) * std::cos(2.0 * pi * t));
      p[1] = static_cast<float>(0.5 + 0.4 * std::cos(2.0 * pi * (s + t)));
      p[2] = static_cast<float>(0.1 + 0.8 * s * t);
    }
  return img;
}

const char *texelTypeName(image::TexelType type) {
  switch (type) {
  case image::TexelType::UInt8:
    return "uint8";
  case image::TexelType::UInt16:
    return "uint16";
  case image::TexelType::Half:
    return "half";
  // Leaves the switch for the return below, so every path returns a name.
  case image::TexelType::Float:
    break;
  }
  return "float";
}

::testing::AssertionResult sameImage(const image::Image &actual, const image::Image &expected) {
  // Sizes are compared first, because the loops read both images at the same positions.
  if (actual.width != expected.width || actual.height != expected.height)
    return ::testing::AssertionFailure()
           << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
           << "x" << expected.height;
  std::ostringstream differences;
  // Nine significant digits tell any two different floats apart.
  differences.precision(9);
  int count = 0;
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x) {
      const float *a = actual.at(x, y);
      const float *e = expected.at(x, y);
      // With ==, a NaN differs even from itself, while 0.0 and -0.0 count as equal.
      if (a[0] == e[0] && a[1] == e[1] && a[2] == e[2])
        continue;
      // All differing pixels are counted, but only the first five are described.
      if (++count <= 5)
        differences << "\n  pixel (" << x << ", " << y << "): (" << a[0] << ", " << a[1] << ", "
                    << a[2] << "), expected (" << e[0] << ", " << e[1] << ", " << e[2] << ")";
    }
  if (count == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " pixel(s) differ:" << differences.str();
}

} // namespace testsupport
