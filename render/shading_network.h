// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "image/image.h"
#include "image/texture_sampling.h"
#include "textures/image_texture_node.h"

#include <host/Graph.h>
#include <host/Plug.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace render {

/// A texture of the network: the "checker" node, a "file" node sampling `image`, or the "uv" node
/// (the sampled pair itself, for ST maps).
struct TextureSettings {
  enum class Kind { Checker, Image, Uv };
  Kind kind = Kind::Checker;
  const Texture *image = nullptr; ///< Kind::Image: the texels; must outlive every network using it
  TextureFilter filter = TextureFilter::Bilinear;
};

/// What the preview network is built with. Unset values keep the node's own defaults.
struct NetworkSettings {
  TextureSettings texture;
  std::optional<float> firstOrder;  ///< "first_order"; node default 0.5
  std::optional<float> secondOrder; ///< "second_order"; node default -0.45
  bool work = true;                 ///< "work"
  std::optional<Rgb> fill;          ///< "fillcolor"; node default black
  /// A second texture connected into "fillcolor" (its "uvCoord" also from the warp node's);
  /// excludes `fill`.
  std::optional<TextureSettings> fillTexture;
  /// Render the inverse of the warp (see ShadingNetwork) instead of the warp.
  bool inverse = false;
};

/// One instance of the preview network, in a host::Graph of its own:
///   texture.uvCoord <- radialWarp.uvCoord,  texture.outColor -> radialWarp.color
/// and, with a fill texture, the same two connections into "fillcolor". A sample sets the warp
/// node's "uvCoord" (the render source) and pulls its "outColor". The "radialWarp" type must be
/// registered (its module loaded) and the texture types too (Renderer does both checks). One thread
/// at a time may use a network; separate networks may run on separate threads at once.
///
/// The inverse network (NetworkSettings::inverse) shows at (u, v) the texture at the pair that the
/// node's warp carries onto (u, v): inverseRemapRadial with the node's coefficients. The warp node
/// is made, unconnected and never evaluated, only to hold the settings, so its own defaults and
/// float values apply. A sample sets the texture's "uvCoord" to the preimage and pulls its
/// "outColor"; where there is no preimage (InverseRemap::outside) it gives the fill colour, or the
/// fill texture at (u, v) itself, as the warp does beyond its unit circle. With "work" off the
/// texture is sampled at (u, v), as in the warp.
class ShadingNetwork {
public:
  /// Builds the network and evaluates one sample, so that the host's caches exist before the first
  /// real one. Null, with `error` set to one line, when the host refuses a step.
  static std::unique_ptr<ShadingNetwork> create(const NetworkSettings &settings,
                                                std::string &error);

  /// Takes over a network built elsewhere (a scene): a sample sets each of `renderSources` (pairs;
  /// the shaded node's first, then those of the nodes upstream) to its (u, v) and pulls `shaded`
  /// (a colour), all plugs of nodes in `graph`. Evaluates one sample, as create does. Null, with
  /// `error` set to one line, when there is no render source, a plug has the wrong shape or the
  /// sample fails.
  static std::unique_ptr<ShadingNetwork> adopt(std::unique_ptr<host::Graph> graph,
                                               const std::vector<host::Plug> &renderSources,
                                               const host::Plug &shaded, std::string &error);

  /// The colour at (u, v). Uses plugs resolved by create: looks no name up and allocates nothing.
  /// False when the evaluation fails; the nodes report why to the host's status log, and `status`
  /// holds the host's status.
  bool shade(float u, float v, Rgb &out, MStatus &status) {
    if (inverse_)
      return shadeInverse(u, v, out, status);
    status = uvCoord_.setFloat2(u, v);
    for (std::size_t i = 0; i < upstreamSources_.size() && status; ++i)
      status = upstreamSources_[i].setFloat2(u, v);
    if (!status)
      return false;
    const MFloatVector c = outColor_.getColor(&status);
    out = {c.x, c.y, c.z};
    return static_cast<bool>(status);
  }

  /// The attribute the last sample pulled, for messages: "radialWarp.outColor", in the inverse
  /// network the texture's or the fill texture's "outColor" (as "uv.outColor"), in an adopted
  /// network the shaded plug as "NODE.ATTRIBUTE".
  const std::string &evaluatedName() const { return *evaluatedName_; }

private:
  ShadingNetwork() = default;
  /// Evaluates the first sample; false, with `error`, when it fails.
  bool warmUp(std::string &error);
  /// Reads the settings back from the warp node and makes the unconnected textures.
  bool setUpInverse(host::Node &warp, const NetworkSettings &settings, std::string &error);
  bool shadeInverse(float u, float v, Rgb &out, MStatus &status);

  std::unique_ptr<host::Graph> graph_;
  host::Plug uvCoord_; ///< the warp node's; in the inverse network the texture's
  /// An adopted network's further render sources: those of the nodes upstream of the shaded one.
  std::vector<host::Plug> upstreamSources_;
  host::Plug outColor_;     ///< likewise
  std::string textureName_; ///< "<type>.outColor" of what uvCoord_ drives
  std::string fillName_;    ///< likewise for the inverse network's fill texture
  const std::string *evaluatedName_ = &textureName_; ///< one of the two

  // The inverse network only.
  bool inverse_ = false;
  bool work_ = true;
  float firstOrder_ = 0.0f, secondOrder_ = 0.0f;
  Rgb fill_ = {0.0f, 0.0f, 0.0f};
  host::Plug fillUvCoord_; ///< the fill texture's, or null for a fill colour
  host::Plug fillOutColor_;
};

} // namespace render
