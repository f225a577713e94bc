// SPDX-License-Identifier: Apache-2.0
#include "render_test_support.h"

#include "radial_remap.h"
#include "render/inverse_warp.h"

#include <host/PluginLoader.h>

#include <cmath>
#include <sstream>

namespace render::test {
namespace {

// Answers from the settings alone, so an expected pixel does not depend on the host. An image kind
// needs a non-null image pointer, and a filter other than Nearest is sampled bilinearly.
Rgb lookup(const TextureSettings &texture, float u, float v) {
  if (texture.kind == TextureSettings::Kind::Checker)
    return checker(u, v);
  if (texture.kind == TextureSettings::Kind::Uv)
    return {u, v, 1.0f};
  return texture.filter == TextureFilter::Nearest ? sampleNearest(*texture.image, u, v)
                                                  : sampleBilinear(*texture.image, u, v);
}

// Only an unset coefficient takes the default; one set to 0 stays 0.
float firstOrderOf(const NetworkSettings &network) { return network.firstOrder.value_or(0.5f); }
float secondOrderOf(const NetworkSettings &network) { return network.secondOrder.value_or(-0.45f); }

} // namespace

::testing::AssertionResult moduleLoaded() {
  // The static initialiser runs once, even with concurrent callers, and keeps the outcome as text.
  // An empty string means success, so each failing return needs a non-empty message.
  static const std::string failure = [] {
    std::string error;
    if (host::loadPlugin(RADIALWARP_MODULE_PATH, &error) == nullptr)
      return "loading the module: " + error;
    if (!Renderer::registerTextureTypes(error))
      return "registering the texture types: " + error;
    return std::string();
  }();
  if (failure.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failure;
}

TextureSettings imageTexture(const Texture &image, TextureFilter filter) {
  TextureSettings texture;
  texture.kind = TextureSettings::Kind::Image;
  texture.image = &image;
  texture.filter = filter;
  return texture;
}

Texture labelledImage(int w, int h) {
  Image img;
  img.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float *p = img.at(x, y);
      // Red and green lie strictly between 0 and 1: with w = 4 red runs 0.2, 0.4, 0.6, 0.8, so no
      // texel can be mistaken for a black fill.
      p[0] = static_cast<float>(x + 1) / static_cast<float>(w + 1);
      p[1] = static_cast<float>(y + 1) / static_cast<float>(h + 1);
      // Blue cycles through 0, 0.5 and 1 along rows and columns, which tells a shift by one texel
      // from a shift by two.
      p[2] = static_cast<float>((x + y) % 3) / 2.0f;
    }
  return Texture::fromImage(img);
}

Image smoothImage(int w, int h) {
  Image img;
  img.resize(w, h);
  const double pi = 3.14159265358979323846;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Texel centres, with t measured upwards: for h = 4 the top row has t = 0.875 and the bottom
      // row 0.125.
      const double s = (x + 0.5) / w, t = 1.0 - (y + 0.5) / h;
      float *p = img.at(x, y);
      p[0] = static_cast<float>(0.5 + 0.4 * std::sin(2.0 * pi * 1.5 * s) * std::cos(2.0 * pi * t));
      p[1] = static_cast<float>(0.5 + 0.4 * std::cos(2.0 * pi * (s + t)));
      p[2] = static_cast<float>(0.1 + 0.8 * s * t);
    }
  return img;
}

// The order of the tests matters: "work" off bypasses both remaps and the fill, and a fill texture
// takes precedence over a fill colour. With neither set, the outside is black.
Rgb expectedSample(const NetworkSettings &network, float u, float v) {
  if (!network.work)
    return lookup(network.texture, u, v);
  if (network.inverse) {
    const InverseRemap p = inverseRemapRadial(u, v, firstOrderOf(network), secondOrderOf(network));
    if (!p.outside)
      return lookup(network.texture, p.u, p.v);
  } else {
    const RadialRemap m = remapRadial(u, v, firstOrderOf(network), secondOrderOf(network));
    if (!m.outside)
      return lookup(network.texture, m.u, m.v);
  }
  if (network.fillTexture)
    return lookup(*network.fillTexture, u, v);
  return network.fill.value_or(Rgb{0.0f, 0.0f, 0.0f});
}

Image expectedImage(const NetworkSettings &network, int width, int height, int samples,
                    double overscan) {
  Image img;
  img.resize(width, height);
  const int n = samples;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      double sum[3] = {0.0, 0.0, 0.0};
      for (int l = 0; l < n; ++l)
        for (int k = 0; k < n; ++k) {
          // Keeps the order of operations of sampleCoordinates in renderer.cpp, in double with one
          // rounding to float at the end, since sameImage tolerates no difference. With width 4, n
          // = 2 and no overscan, i = 0 and k = 1 give u = 0.75 / 4 = 0.1875.
          const double span = 1.0 + 2.0 * overscan;
          const float u = static_cast<float>(span * ((i + (k + 0.5) / n) / width) - overscan);
          const float v =
              static_cast<float>((1.0 + overscan) - span * ((j + (l + 0.5) / n) / height));
          const Rgb c = expectedSample(network, u, v);
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
        }
      float *p = img.at(i, j);
      // For n = 1 this divides by 1 and returns the sample's float unchanged, matching the
      // renderer's direct path for single samples.
      for (int channel = 0; channel < 3; ++channel)
        p[channel] = static_cast<float>(sum[channel] / (static_cast<double>(n) * n));
    }
  return img;
}

std::array<float, 2> pixelCentre(int i, int j, int width, int height, double overscan) {
  const double span = 1.0 + 2.0 * overscan;
  return {static_cast<float>(span * ((i + 0.5) / width) - overscan),
          static_cast<float>((1.0 + overscan) - span * ((j + 0.5) / height))};
}

// Applies the forward remap without overscan, whatever the network's inverse and work settings
// are.
RadialRemap remapOfPixel(const NetworkSettings &network, int i, int j, int width, int height) {
  const std::array<float, 2> q = pixelCentre(i, j, width, height);
  return remapRadial(q[0], q[1], firstOrderOf(network), secondOrderOf(network));
}

::testing::AssertionResult sameImage(const Image &actual, const Image &expected) {
  // Sizes are compared first because the loops below index both images with the same coordinates.
  if (actual.width != expected.width || actual.height != expected.height)
    return ::testing::AssertionFailure()
           << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
           << "x" << expected.height;
  std::ostringstream differences;
  // Nine significant digits tell any two different floats apart, so a reported difference is
  // visible in the text.
  differences.precision(9);
  int count = 0;
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x) {
      const float *a = actual.at(x, y);
      const float *e = expected.at(x, y);
      // A NaN differs from everything, itself included, so a NaN in either image is reported.
      if (a[0] == e[0] && a[1] == e[1] && a[2] == e[2])
        continue;
      // Counting goes on after the fifth difference, so the message gives the full total but lists
      // five pixels at most.
      if (++count <= 5)
        differences << "\n  pixel (" << x << ", " << y << "): (" << a[0] << ", " << a[1] << ", "
                    << a[2] << "), expected (" << e[0] << ", " << e[1] << ", " << e[2] << ")";
    }
  if (count == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " pixel(s) differ:" << differences.str();
}

} // namespace render::test
