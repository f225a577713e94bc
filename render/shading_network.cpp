// SPDX-License-Identifier: Apache-2.0
#include "render/shading_network.h"

#include <host/Attribute.h>

#include <utility>

namespace render {

// Turns a graph and its plugs into a network ready to sample, or refuses them with a one-line
// reason. The checks run in an order that lets each rely on the one before: a plug is known not to
// be null before its node is asked for its graph, and to be in the graph before its shape is
// judged. The graph belongs to the call from the start, so a refusal destroys it as well.
std::unique_ptr<ShadingNetwork> ShadingNetwork::adopt(std::unique_ptr<host::Graph> graph,
                                                      const std::vector<host::Plug> &renderSources,
                                                      const host::Plug &shaded,
                                                      std::string &error) {
  if (graph == nullptr || renderSources.empty() || shaded.isNull()) {
    error = "no network to render (a graph or plug is missing)";
    return nullptr;
  }
  const auto name = [](const host::Plug &plug) {
    return plug.node()->name() + "." + plug.attribute()->name;
  };
  if (&shaded.node()->graph() != graph.get()) {
    error = "the plugs to render are not in the network's graph";
    return nullptr;
  }
  for (const host::Plug &renderSource : renderSources) {
    if (renderSource.isNull() || &renderSource.node()->graph() != graph.get()) {
      error = "the plugs to render are not in the network's graph";
      return nullptr;
    }
    if (renderSource.attribute()->isChild() ||
        renderSource.attribute()->kind != host::ValueKind::Float2) {
      error = name(renderSource) + " is not a pair of floats, so it cannot take the sample's uv";
      return nullptr;
    }
  }
  if (shaded.attribute()->isChild() || shaded.attribute()->kind != host::ValueKind::Float3 ||
      !shaded.attribute()->readable) {
    error = name(shaded) + " is not a readable colour";
    return nullptr;
  }
  std::unique_ptr<ShadingNetwork> network(new ShadingNetwork());
  network->graph_ = std::move(graph);
  // The first source gets its own setter and the others follow in the order given; with a single
  // source the loop does not run.
  network->renderSource_ = host::PairSetter(renderSources.front());
  for (auto source = renderSources.begin() + 1; source != renderSources.end(); ++source)
    network->upstreamSources_.emplace_back(*source);
  network->shaded_ = shaded;
  // Set before the trial sample, whose error message reads it.
  network->shadedName_ = name(shaded);
  image::Rgb first;
  MStatus status;
  if (!network->shade(0.5f, 0.5f, first, status)) {
    error = "evaluating " + network->shadedName_ + " failed: " + status.errorString().asChar();
    return nullptr;
  }
  return network;
}

} // namespace render
