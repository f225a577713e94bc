// SPDX-License-Identifier: Apache-2.0
#pragma once

// The module's fits: radialwarp-fit itself, run in this process on arguments the Python call
// describes, so that its results and messages are the command's own.

#include <cstddef>
#include <string>
#include <vector>

namespace python {

/// What one run of radialwarp-fit gave: its exit status (0, 1 for a failed fit, 2 for a usage
/// error), its standard output, and the lines of its standard error without the program's name
/// (warnings, then the error of a failed run).
struct FitRun {
  int status = 0;
  std::string output;
  std::vector<std::string> messages;
};

/// Runs radialwarp-fit on `args` (argv[1..]) with `input` as its standard input.
FitRun runFit(const std::vector<std::string> &args, const std::string &input);

/// Pairs as radialwarp-fit reads them: `count` rows of four values (u, v, u', v') from `values`,
/// one line each, every double written so that it reads back exactly.
std::string pairsText(const double *values, std::size_t count);

/// A double as text that reads back as the same double ("%.17g").
std::string exactText(double value);

} // namespace python
