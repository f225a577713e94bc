// SPDX-License-Identifier: Apache-2.0
// radialwarp-fit: the radialWarp node's coefficients from measured pairs, and the coefficients
// of the node that undoes another.

#include "cli/fit_command.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  try {
    return cli::runFitCommand(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout,
                              std::cerr);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "radialwarp-fit: %s\n", e.what());
    return 1;
  }
}
