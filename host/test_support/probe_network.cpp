// SPDX-License-Identifier: Apache-2.0
#include "probe_network.h"

#include "ProbeTextureNode.h"

// Wires a warp node and a probe texture into a ring: the warp's coordinate drives the probe, whose
// colour returns to the warp. The probe type is registered before its node is made, and nodes
// created before a failing step stay in the graph.
host::Node *warpOverProbe(host::Graph &graph, const MFloatVector &fill, std::string &error) {
  if (!ProbeTextureNode::registerType()) {
    error = "the probe texture type cannot be registered";
    return nullptr;
  }
  host::Node *warp = graph.createNode("radialWarp", nullptr, &error);
  if (warp == nullptr)
    return nullptr;
  host::Node *texture = graph.createNode("uvTexture", nullptr, &error);
  if (texture == nullptr)
    return nullptr;
  if (!graph.connect(warp->plug("uvCoord"), texture->plug("uvCoord"), &error) ||
      !graph.connect(texture->plug("outColor"), warp->plug("color"), &error))
    return nullptr;
  if (!warp->plug("fillcolor").setColor(fill)) {
    error = "cannot set radialWarp.fillcolor";
    return nullptr;
  }
  return warp;
}
