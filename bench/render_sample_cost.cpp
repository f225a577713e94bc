// SPDX-License-Identifier: Apache-2.0
// A fixed number of shading samples through the renderer, for counting instructions under
// callgrind: a SIDE x SIDE checker through a radialWarp node of its defaults (the module loaded
// through the host's loader, the network built from scene text), one sample per pixel, on one
// thread, into an image in memory. Two runs that differ only in the side give the instructions of
// one sample of the render's per-sample path (bench/callgrind_per_sample.sh does it).
//   render_sample_cost SIDE

#include "image/image.h"
#include "render/renderer.h"
#include "testsupport/module_fixture.h"
#include "testsupport/scene_network.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  const long side = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (side < 1 || side > 8192) {
    std::fprintf(stderr, "usage: render_sample_cost SIDE (1 to 8192)\n");
    return EXIT_FAILURE;
  }
  if (const ::testing::AssertionResult loaded = testsupport::moduleLoaded(); !loaded) {
    std::fprintf(stderr, "render_sample_cost: %s\n", loaded.message());
    return EXIT_FAILURE;
  }
  render::RenderSettings settings;
  settings.width = static_cast<int>(side);
  settings.height = static_cast<int>(side);
  settings.threads = 1;
  render::Renderer renderer(testsupport::sceneNetworks("createNode radialWarp -n warp\n"
                                                       "createNode checker -n texture\n"
                                                       "connectAttr warp.uvCoord texture.uvCoord\n"
                                                       "connectAttr texture.outColor warp.color\n"
                                                       "shade warp.outColor\n"),
                            settings);
  image::Image image;
  std::string error;
  if (!renderer.render(image, error)) {
    std::fprintf(stderr, "render_sample_cost: %s\n", error.c_str());
    return EXIT_FAILURE;
  }
  double sum = 0.0;
  for (long j = 0; j < side; ++j)
    sum += static_cast<double>(image.at(static_cast<int>(j), static_cast<int>(j))[0]);
  std::printf("%.6f\n", sum);
  return EXIT_SUCCESS;
}
