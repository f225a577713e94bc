#pragma once

#include "render/image.h"
#include "render/image_texture_node.h"
#include "render/texture_sampling.h"

#include <host/Graph.h>
#include <host/Plug.h>

#include <memory>
#include <optional>
#include <string>

namespace render {

/// A texture of the network: the "checker" node, or a "file" node sampling `image`.
struct TextureSettings {
  enum class Kind { Checker, Image };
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
};

/// One instance of the preview network, in a host::Graph of its own:
///   texture.uvCoord <- radialWarp.uvCoord,  texture.outColor -> radialWarp.color
/// and, with a fill texture, the same two connections into "fillcolor". A sample sets the warp
/// node's "uvCoord" (the render source) and pulls its "outColor". The "radialWarp" type must be
/// registered (its module loaded) and the texture types too (Renderer does both checks). One thread
/// at a time may use a network; separate networks may run on separate threads at once.
class ShadingNetwork {
public:
  /// Builds the network and evaluates one sample, so that the host's caches exist before the first
  /// real one. Null, with `error` set to one line, when the host refuses a step.
  static std::unique_ptr<ShadingNetwork> create(const NetworkSettings &settings,
                                                std::string &error);

  /// The colour at (u, v). Uses plugs resolved by create: looks no name up and allocates nothing.
  /// False when the evaluation fails; the nodes report why to the host's status log, and `status`
  /// holds the host's status.
  bool shade(float u, float v, Rgb &out, MStatus &status) {
    status = uvCoord_.setFloat2(u, v);
    if (!status)
      return false;
    const MFloatVector c = outColor_.getColor(&status);
    out = {c.x, c.y, c.z};
    return static_cast<bool>(status);
  }

private:
  ShadingNetwork() = default;

  host::Graph graph_;
  host::Plug uvCoord_;
  host::Plug outColor_;
};

} // namespace render
