// SPDX-License-Identifier: Apache-2.0
#pragma once

// One instance of a scene's shading network, sampled at a pair, for one render thread.

#include "image/texture_sampling.h"

#include <host/Graph.h>
#include <host/PairSetter.h>
#include <host/Plug.h>

#include <memory>
#include <string>
#include <vector>

namespace render {

/// One instance of a network to render, in a host::Graph of its own, built from a scene (see
/// scene::SceneBuilder): a sample sets the render source (a pair) and pulls the shaded colour. One
/// thread at a time may use a network; separate networks may run on separate threads at once.
class ShadingNetwork {
public:
  /// Takes over a network built elsewhere: a sample sets each of `renderSources` (pairs; the
  /// shaded node's first unless it is connected, then those of the nodes upstream) to its (u, v)
  /// and pulls `shaded`
  /// (a colour), all plugs of nodes in `graph`. Evaluates one sample, so that the host's caches
  /// exist before the first real one. Null, with `error` set to one line, when there is no
  /// render source, a plug has the wrong shape or the sample fails.
  static std::unique_ptr<ShadingNetwork> adopt(std::unique_ptr<host::Graph> graph,
                                               const std::vector<host::Plug> &renderSources,
                                               const host::Plug &shaded, std::string &error);

  /// The colour at (u, v). Uses the plugs adopt resolved: looks no name up and allocates nothing;
  /// the render sources' checks are made once, and again only after the graph's connections
  /// change. False when the evaluation fails; the nodes report why to the host's status log, and
  /// `status` holds the host's status.
  bool shade(float u, float v, image::Rgb &out, MStatus &status) {
    status = renderSource_.set(u, v);
    for (std::size_t i = 0; i < upstreamSources_.size() && status; ++i)
      status = upstreamSources_[i].set(u, v);
    if (!status)
      return false;
    const MFloatVector c = shaded_.getColor(&status);
    out = {c.x, c.y, c.z};
    return static_cast<bool>(status);
  }

  /// The graph the network's nodes are in; its values may be set between samples (by one thread,
  /// while no sample is shaded).
  const host::Graph &graph() const { return *graph_; }
  host::Graph &graph() { return *graph_; }

  /// The shaded plug as "NODE.ATTRIBUTE", for messages.
  const std::string &evaluatedName() const { return shadedName_; }

private:
  ShadingNetwork() = default;

  std::unique_ptr<host::Graph> graph_;
  host::PairSetter renderSource_; ///< the first to set: the shaded node's, unless it is connected
  /// The further render sources: those of the nodes upstream of the shaded one.
  std::vector<host::PairSetter> upstreamSources_;
  host::Plug shaded_;
  std::string shadedName_;
};

} // namespace render
