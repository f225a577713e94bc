// SPDX-License-Identifier: Apache-2.0
// radialwarp-render: renders a texture through the radialWarp node, or a scene file's shading
// network, into an image file.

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
