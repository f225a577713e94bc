// SPDX-License-Identifier: Apache-2.0
// Cost of the radial remap alone, and of one whole shading sample through the stand-in host
// (set "uvCoord", pull "outColor" of a uvTexture -> radialWarp network) beside the bare work that
// sample does: one remapRadial call and one direct evaluation of the same texture function.

#include "ProbeTextureNode.h"
#include "RadialWarpNode.h"
#include "radial/radial_model.h"
#include "radial_remap.h"

#include <host/Graph.h>
#include <host/NodeTypeRegistry.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

/// The radialWarp node's defaults, which the network's node has.
constexpr float kFirstOrder = static_cast<float>(radial::kNodeFirstOrder);
constexpr float kSecondOrder = static_cast<float>(radial::kNodeSecondOrder);

// A power of two, because the loops wrap their index with a mask: (4095 + 1) & 4095 is 0. With any
// other count the mask would skip points.
constexpr std::size_t kPoints = 4096;

// The points as one flat list, u at 2 * i and v at 2 * i + 1. The seed is fixed, so each benchmark
// walks the same pairs and their times can be compared.
std::vector<float> samplePoints() {
  std::vector<float> points(2 * kPoints);
  unsigned state = 12345u;
  for (float &p : points) {
    // Unsigned arithmetic wraps on overflow, which is this generator's modulus.
    state = state * 1664525u + 1013904223u;
    // The shift drops the low bits, the least random ones, and leaves 24, which a float holds
    // exactly. The largest result is (2^24 - 1) / 2^24, so a coordinate is never 1.
    p = static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  }
  return points;
}

void BM_RemapRadial(benchmark::State &state) {
  const std::vector<float> points = samplePoints();
  std::size_t i = 0;
  for (auto _ : state) {
    RadialRemap m = remapRadial(points[2 * i], points[2 * i + 1], kFirstOrder, kSecondOrder);
    benchmark::DoNotOptimize(m);
    i = (i + 1) & (kPoints - 1);
  }
}
BENCHMARK(BM_RemapRadial);

void BM_BarePair(benchmark::State &state) {
  const std::vector<float> points = samplePoints();
  const MFloatVector fill(0.1f, 0.2f, 0.3f);
  std::size_t i = 0;
  for (auto _ : state) {
    const RadialRemap m = remapRadial(points[2 * i], points[2 * i + 1], kFirstOrder, kSecondOrder);
    // The texture function runs only for pairs inside, so the cost depends on how many points fall
    // outside.
    MFloatVector c = m.outside ? fill : ProbeTextureNode::colourAt(m.u, m.v);
    benchmark::DoNotOptimize(c);
    i = (i + 1) & (kPoints - 1);
  }
}
BENCHMARK(BM_BarePair);

void BM_ShadingSample(benchmark::State &state) {
  host::Graph graph;
  host::Node *warp = graph.createNode("radialWarp");
  host::Node *texture = graph.createNode("uvTexture");
  // The warp hands its coordinates to the texture and takes the texture's colour back, so one pull
  // of outColor runs through both nodes.
  graph.connect(warp->plug("uvCoord"), texture->plug("uvCoord"));
  graph.connect(texture->plug("outColor"), warp->plug("color"));
  warp->plug("fillcolor").setColor(MFloatVector(0.1f, 0.2f, 0.3f));
  // Both plugs are looked up by name before the timing starts, so the loop measures only the set
  // and the pull.
  const host::Plug uv = warp->plug("uvCoord");
  const host::Plug out = warp->plug("outColor");
  const std::vector<float> points = samplePoints();
  std::size_t i = 0;
  for (auto _ : state) {
    uv.setFloat2(points[2 * i], points[2 * i + 1]);
    MFloatVector c = out.getColor();
    benchmark::DoNotOptimize(c);
    i = (i + 1) & (kPoints - 1);
  }
}
BENCHMARK(BM_ShadingSample);

} // namespace

int main(int argc, char **argv) {
  // The node types must be registered before BM_ShadingSample creates nodes by name, hence a main
  // of its own.
  host::NodeTypeDescription description;
  description.name = "radialWarp";
  description.id = RadialWarpNode::id;
  description.creator = &RadialWarpNode::creator;
  description.initialize = &RadialWarpNode::initialize;
  if (!host::registerNodeType(description) || !ProbeTextureNode::registerType()) {
    std::fprintf(stderr, "remap_benchmark: cannot register the node types\n");
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the flags it knows, so whatever is left is a mistake and stops the
  // run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
