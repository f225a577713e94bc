// SPDX-License-Identifier: Apache-2.0
#pragma once

// The network most of the engine's tests render: a texture through one radialWarp node, or its
// inverse, with a fill colour or a fill texture. Described here, written as scene text and built
// from it by the scene builder; the pixels it must give are computed directly from remapRadial,
// the inverse warp and the sampling functions, without the host.

#include "image/image.h"
#include "image/texture.h"
#include "image/texture_sampling.h"
#include "radial/radial_model.h"
#include "radial_remap.h"
#include "render/renderer.h"
#include "textures/image_texture_node.h"

#include <array>
#include <optional>
#include <string>

namespace testsupport {

/// A texture node of the network: "checker", "uv", or a "file" node of an in-memory texture.
struct TextureNode {
  enum class Kind { Checker, Image, Uv };
  Kind kind = Kind::Checker;
  const image::Texture *image = nullptr; ///< Kind::Image; must outlive the scene's loading
  textures::TextureFilter filter = textures::TextureFilter::Bilinear;
};

/// A "file" node of `image`.
TextureNode imageTexture(const image::Texture &image,
                         textures::TextureFilter filter = textures::TextureFilter::Bilinear);
/// The "uv" node.
TextureNode uvTexture();

/// texture.uvCoord <- warp.uvCoord, texture.outColor -> warp.color and, with a fill texture, the
/// same into "fillcolor"; the warp node shaded. Unset values keep the node's defaults.
struct WarpNetwork {
  TextureNode texture;
  std::optional<float> firstOrder;  ///< default radial::kNodeFirstOrder
  std::optional<float> secondOrder; ///< default radial::kNodeSecondOrder
  bool work = true;
  std::optional<image::Rgb> fill;         ///< "fillcolor"; default black
  std::optional<TextureNode> fillTexture; ///< connected into "fillcolor"
  bool inverse = false;                   ///< a radialWarpInverse node instead of radialWarp

  float a() const { return firstOrder.value_or(static_cast<float>(radial::kNodeFirstOrder)); }
  float b() const { return secondOrder.value_or(static_cast<float>(radial::kNodeSecondOrder)); }
};

/// The scene text of the network: nodes "texture", "warp" and "fill"; an image texture's file is
/// named "texture.image" or "fill.image".
std::string sceneText(const WarpNetwork &network);

/// The network's factory for render::Renderer, built from sceneText with its in-memory images.
render::NetworkFactory networksOf(const WarpNetwork &network);

/// The colour of one sample of the network, computed without the host: the texture at the warped
/// pair (inverse: at inverseRemapRadial's preimage), the fill (colour, or texture at the sample's
/// own pair) where R > 1 (inverse: where there is no preimage), or with "work" off the texture at
/// the sample's own pair.
image::Rgb expectedSample(const WarpNetwork &network, float u, float v);

/// The whole image as the Renderer documents it: its sample positions (with an overscan) and
/// averaging, each sample from expectedSample.
image::Image expectedImage(const WarpNetwork &network, int width, int height, int samples,
                           double overscan = 0.0);

/// The (u, v) of the centre of pixel (i, j) of a width x height image, as the Renderer documents
/// it.
std::array<float, 2> pixelCentre(int i, int j, int width, int height, double overscan = 0.0);

/// The remap of the centre sample of pixel (i, j) of a width x height image.
RadialRemap remapOfPixel(const WarpNetwork &network, int i, int j, int width, int height);

} // namespace testsupport
