// SPDX-License-Identifier: Apache-2.0
// Render throughput of the render engine: a 2048x2048 checker through the whole shading network
// (the module loaded through the host's loader, the network built from scene text, one graph per
// worker, tiles on worker threads) at
// one thread and at all threads, beside the bare loop that computes the same image with
// remapRadial and image::checker directly, without the host, on the same thread counts. Both
// are timed in their steady state: the image memory exists before the timing starts, and each
// timed render includes the workers' start and the building of their networks. Run e.g.
//   ./build/render_benchmark --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include "image/image.h"
#include "image/texture_sampling.h"
#include "radial/radial_model.h"
#include "radial_remap.h"
#include "render/renderer.h"
#include "testsupport/module_fixture.h"
#include "testsupport/scene_network.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

/// The radialWarp node's defaults, which the network's node has.
constexpr float kFirstOrder = static_cast<float>(radial::kNodeFirstOrder);
constexpr float kSecondOrder = static_cast<float>(radial::kNodeSecondOrder);

constexpr int kSide = 2048;

int cores() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

/// Threads for a benchmark argument: 0 means every core.
int threadsFor(std::int64_t argument) {
  return argument == 0 ? cores() : static_cast<int>(argument);
}

/// A checker through a radialWarp node of its defaults.
const char *const kScene = "createNode radialWarp -n warp\n"
                           "createNode checker -n texture\n"
                           "connectAttr warp.uvCoord texture.uvCoord\n"
                           "connectAttr texture.outColor warp.color\n"
                           "shade warp.outColor\n";

render::Renderer networkRenderer(int threads) {
  render::RenderSettings settings;
  settings.width = kSide;
  settings.height = kSide;
  settings.threads = threads;
  return render::Renderer(testsupport::sceneNetworks(kScene), settings);
}

/// The node's defaults, computed directly: the checker at the warped pair, black beyond.
void bareRows(image::Image &image, const std::vector<float> &us, const std::vector<float> &vs,
              int firstRow, int endRow) {
  for (int j = firstRow; j < endRow; ++j) {
    float *pixel = image.at(0, j);
    const float v = vs[static_cast<std::size_t>(j)];
    for (int i = 0; i < kSide; ++i, pixel += 3) {
      const RadialRemap m =
          remapRadial(us[static_cast<std::size_t>(i)], v, kFirstOrder, kSecondOrder);
      const image::Rgb c = m.outside ? image::Rgb{0.0f, 0.0f, 0.0f} : image::checker(m.u, m.v);
      pixel[0] = c.r;
      pixel[1] = c.g;
      pixel[2] = c.b;
    }
  }
}

/// The bare loop over the whole image, its rows split in equal bands over `threads` threads.
void bareRender(image::Image &image, int threads) {
  if (image.width != kSide || image.height != kSide)
    image.resize(kSide, kSide);
  std::vector<float> us(kSide), vs(kSide);
  for (int p = 0; p < kSide; ++p) {
    us[static_cast<std::size_t>(p)] = static_cast<float>((p + 0.5) / kSide);
    vs[static_cast<std::size_t>(p)] = static_cast<float>(1.0 - (p + 0.5) / kSide);
  }
  if (threads == 1) {
    bareRows(image, us, vs, 0, kSide);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t)
    workers.emplace_back(bareRows, std::ref(image), std::cref(us), std::cref(vs),
                         kSide * t / threads, kSide * (t + 1) / threads);
  for (std::thread &worker : workers)
    worker.join();
}

void setCounters(benchmark::State &state, int threads) {
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}

void BM_NetworkRender(benchmark::State &state) {
  const int threads = threadsFor(state.range(0));
  render::Renderer renderer = networkRenderer(threads);
  image::Image image;
  std::string error;
  // Steady state: after two renders the renderer's two images exist and take turns.
  for (int warm = 0; warm < 2; ++warm)
    if (!renderer.render(image, error))
      state.SkipWithError(error.c_str());
  for (auto _ : state) {
    if (!renderer.render(image, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(image.rgb.data());
    benchmark::ClobberMemory();
  }
  setCounters(state, threads);
}
BENCHMARK(BM_NetworkRender)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLoop(benchmark::State &state) {
  const int threads = threadsFor(state.range(0));
  image::Image image;
  bareRender(image, threads); // the image exists before the timing starts
  for (auto _ : state) {
    bareRender(image, threads);
    benchmark::DoNotOptimize(image.rgb.data());
    benchmark::ClobberMemory();
  }
  setCounters(state, threads);
}
BENCHMARK(BM_BareLoop)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  if (const ::testing::AssertionResult loaded = testsupport::moduleLoaded(); !loaded) {
    std::fprintf(stderr, "render_benchmark: %s\n", loaded.message());
    return EXIT_FAILURE;
  }
  std::string error;
  // Both sides compute the same image, or the comparison means nothing.
  image::Image network, bare;
  if (!networkRenderer(cores()).render(network, error)) {
    std::fprintf(stderr, "render_benchmark: %s\n", error.c_str());
    return EXIT_FAILURE;
  }
  bareRender(bare, 1);
  if (network.rgb != bare.rgb) {
    std::fprintf(stderr, "render_benchmark: the network and the bare loop disagree\n");
    return EXIT_FAILURE;
  }
  benchmark::AddCustomContext("cores (std::thread::hardware_concurrency)", std::to_string(cores()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
