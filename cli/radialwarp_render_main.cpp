// SPDX-License-Identifier: Apache-2.0
// radialwarp-render: renders a texture, or a scene file's shading network, through the
// radialWarp node into an image file (PNG, OpenEXR, TIFF or JPEG), or prints the options' scene.

#include "cli/render_command.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  try {
    return cli::runRenderCommand(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "radialwarp-render: %s\n", e.what());
    return 1;
  }
}
