// SPDX-License-Identifier: Apache-2.0
#include "testsupport/warp_network.h"

#include "radial/inverse_warp.h"
#include "testsupport/scene_network.h"

#include <cstdio>
#include <map>

namespace testsupport {
namespace {

// Gives each WarpNetwork two independent readings: scene text that the engine builds and renders,
// and expected colours computed here straight from the remap and sampling functions. Tests can
// compare the two, so a change to what a node does has to be made in both sceneText and
// expectedSample. Texture names tie the text to the in-memory images: textureCommands writes the
// file name that networksOf uses as the map key.
image::Rgb lookup(const TextureNode &texture, float u, float v) {
  if (texture.kind == TextureNode::Kind::Checker)
    return image::checker(u, v);
  if (texture.kind == TextureNode::Kind::Uv)
    return {u, v, 1.0f};
  return texture.filter == textures::TextureFilter::Nearest
             ? image::sampleNearest(*texture.image, u, v)
             : image::sampleBilinear(*texture.image, u, v);
}

/// A float as scene text that reads back as the same float.
std::string number(float value) {
  char text[32];
  // Nine significant digits are enough for any float to survive the trip through text: 0.1f is
  // written as 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

std::string textureCommands(const TextureNode &texture, const std::string &name) {
  switch (texture.kind) {
  case TextureNode::Kind::Checker:
    return "createNode checker -n " + name + "\n";
  case TextureNode::Kind::Uv:
    return "createNode uv -n " + name + "\n";
  case TextureNode::Kind::Image:
    break;
  }
  // The file name is the node's name plus ".image", and networksOf must use the same key or the
  // load fails.
  return "createNode file -n " + name + "\nsetAttr " + name + ".fileTextureName \"" + name +
         ".image\"\nsetAttr " + name + ".filterType \"" + textures::filterName(texture.filter) +
         "\"\n";
}

} // namespace

TextureNode imageTexture(const image::Texture &image, textures::TextureFilter filter) {
  TextureNode texture;
  texture.kind = TextureNode::Kind::Image;
  // Only the address is kept, so the caller's texture must stay alive and in place.
  texture.image = &image;
  texture.filter = filter;
  return texture;
}

TextureNode uvTexture() {
  TextureNode texture;
  texture.kind = TextureNode::Kind::Uv;
  return texture;
}

std::string sceneText(const WarpNetwork &n) {
  std::string text = textureCommands(n.texture, "texture");
  text += std::string("createNode ") + (n.inverse ? "radialWarpInverse" : "radialWarp") +
          " -n warp\n"
          "connectAttr warp.uvCoord texture.uvCoord\n"
          "connectAttr texture.outColor warp.color\n";
  text += std::string("setAttr warp.work ") + (n.work ? "on" : "off") + "\n";
  // An unset value writes no command, which leaves the node's own default in force; a() and b()
  // supply the matching constants for the expected colours.
  if (n.firstOrder)
    text += "setAttr warp.first_order " + number(*n.firstOrder) + "\n";
  if (n.secondOrder)
    text += "setAttr warp.second_order " + number(*n.secondOrder) + "\n";
  if (n.fill)
    text += "setAttr warp.fillcolor " + number(n.fill->r) + " " + number(n.fill->g) + " " +
            number(n.fill->b) + "\n";
  // Written after the plain fill colour. When both are given, expectedSample uses the texture.
  if (n.fillTexture)
    text += textureCommands(*n.fillTexture, "fill") + "connectAttr warp.uvCoord fill.uvCoord\n"
                                                      "connectAttr fill.outColor warp.fillcolor\n";
  return text + "shade warp.outColor\n";
}

render::NetworkFactory networksOf(const WarpNetwork &n) {
  // The texels are copied and the scene is loaded before this returns, so neither `n` nor its
  // textures are needed afterwards.
  std::map<std::string, image::Texture> images;
  if (n.texture.kind == TextureNode::Kind::Image)
    images["texture.image"] = *n.texture.image;
  if (n.fillTexture && n.fillTexture->kind == TextureNode::Kind::Image)
    images["fill.image"] = *n.fillTexture->image;
  return sceneNetworks(sceneText(n), images);
}

image::Rgb expectedSample(const WarpNetwork &n, float u, float v) {
  // Checked before anything else: with work off, neither the remap nor the fill has a say.
  if (!n.work)
    return lookup(n.texture, u, v);
  if (n.inverse) {
    const radial::InverseRemap p = radial::inverseRemapRadial(u, v, n.a(), n.b());
    if (!p.outside)
      return lookup(n.texture, p.u, p.v);
  } else {
    const RadialRemap m = remapRadial(u, v, n.a(), n.b());
    if (!m.outside)
      return lookup(n.texture, m.u, m.v);
  }
  // The fill texture is read at the sample's own pair, not the warped one, because the scene
  // connects warp.uvCoord to it unchanged only for samples that fall outside.
  if (n.fillTexture)
    return lookup(*n.fillTexture, u, v);
  return n.fill.value_or(image::Rgb{0.0f, 0.0f, 0.0f});
}

image::Image expectedImage(const WarpNetwork &network, int width, int height, int samples,
                           double overscan) {
  image::Image img;
  img.resize(width, height);
  const int n = samples;
  // Overscan widens the range on both sides: 0.1 gives a span of 1.2, with u running from -0.1 to
  // 1.1.
  const double span = 1.0 + 2.0 * overscan;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      double sum[3] = {0.0, 0.0, 0.0};
      for (int l = 0; l < n; ++l)
        for (int k = 0; k < n; ++k) {
          // Samples sit at the centres of an n x n grid in the pixel: for n = 2, at 0.25 and 0.75
          // of its width. The sum is done in double and rounded to float once, at the end.
          const float u = static_cast<float>(span * ((i + (k + 0.5) / n) / width) - overscan);
          // v runs downwards from the top edge, so row 0 has the largest v.
          const float v =
              static_cast<float>((1.0 + overscan) - span * ((j + (l + 0.5) / n) / height));
          const image::Rgb c = expectedSample(network, u, v);
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
        }
      float *p = img.at(i, j);
      // Sums are kept in double and divided by the n * n samples only here, which limits rounding
      // in the mean.
      for (int channel = 0; channel < 3; ++channel)
        p[channel] = static_cast<float>(sum[channel] / (static_cast<double>(n) * n));
    }
  return img;
}

// The same position as expectedImage takes with one sample per pixel. Without overscan, pixel 0 of
// a width of 4 has u = 0.125.
std::array<float, 2> pixelCentre(int i, int j, int width, int height, double overscan) {
  const double span = 1.0 + 2.0 * overscan;
  return {static_cast<float>(span * ((i + 0.5) / width) - overscan),
          static_cast<float>((1.0 + overscan) - span * ((j + 0.5) / height))};
}

// Uses the forward remap and no overscan, whatever the network's `inverse` says.
RadialRemap remapOfPixel(const WarpNetwork &network, int i, int j, int width, int height) {
  const std::array<float, 2> q = pixelCentre(i, j, width, height);
  return remapRadial(q[0], q[1], network.a(), network.b());
}

} // namespace testsupport
