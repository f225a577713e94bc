// SPDX-License-Identifier: Apache-2.0
// A fixed number of shading samples, for counting instructions under callgrind: the network of
// remap_benchmark's BM_ShadingSample (set "uvCoord", pull "outColor" of uvTexture -> radialWarp),
// or with "bare" the same remapRadial and texture function called directly. Two runs that differ
// only in the count give the instructions of one sample (bench/callgrind_per_sample.sh does it).
//   sample_cost network|bare COUNT

#include "ProbeTextureNode.h"
#include "RadialWarpNode.h"
#include "radial/radial_model.h"
#include "radial_remap.h"

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/// The radialWarp node's defaults, which the network's node has.
constexpr float kFirstOrder = static_cast<float>(radial::kNodeFirstOrder);
constexpr float kSecondOrder = static_cast<float>(radial::kNodeSecondOrder);

std::vector<float> samplePoints(std::size_t count) {
  std::vector<float> points(2 * count);
  unsigned state = 12345u;
  for (float &p : points) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  }
  return points;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3 || (std::strcmp(argv[1], "network") != 0 && std::strcmp(argv[1], "bare") != 0)) {
    std::fprintf(stderr, "usage: sample_cost network|bare COUNT\n");
    return EXIT_FAILURE;
  }
  const bool bare = std::strcmp(argv[1], "bare") == 0;
  const long count = std::strtol(argv[2], nullptr, 10);
  host::NodeTypeDescription description;
  description.name = "radialWarp";
  description.id = RadialWarpNode::id;
  description.creator = &RadialWarpNode::creator;
  description.initialize = &RadialWarpNode::initialize;
  if (!host::registerNodeType(description) || !ProbeTextureNode::registerType()) {
    std::fprintf(stderr, "sample_cost: cannot register the node types\n");
    return EXIT_FAILURE;
  }
  host::Graph graph;
  host::Node *warp = graph.createNode("radialWarp");
  host::Node *texture = graph.createNode("uvTexture");
  graph.connect(warp->plug("uvCoord"), texture->plug("uvCoord"));
  graph.connect(texture->plug("outColor"), warp->plug("color"));
  const MFloatVector fill(0.1f, 0.2f, 0.3f);
  warp->plug("fillcolor").setColor(fill);
  const host::Plug uv = warp->plug("uvCoord");
  const host::Plug out = warp->plug("outColor");
  // Every run makes the same points, so only the loop's length differs between two counts.
  const std::vector<float> points = samplePoints(4096);
  uv.setFloat2(0.5f, 0.5f);
  out.getColor();

  double sum = 0.0;
  for (long n = 0; n < count; ++n) {
    const std::size_t i = static_cast<std::size_t>(n) & 4095u;
    MFloatVector c;
    if (bare) {
      const RadialRemap m =
          remapRadial(points[2 * i], points[2 * i + 1], kFirstOrder, kSecondOrder);
      c = m.outside ? fill : ProbeTextureNode::colourAt(m.u, m.v);
    } else {
      uv.setFloat2(points[2 * i], points[2 * i + 1]);
      c = out.getColor();
    }
    sum += static_cast<double>(c.x) + c.y + c.z;
  }
  std::printf("%.6f\n", sum);
  return EXIT_SUCCESS;
}
