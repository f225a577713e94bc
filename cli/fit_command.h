// SPDX-License-Identifier: Apache-2.0
#pragma once

// The radialwarp-fit command: its options, its help and version texts, and its run over them.

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

/// Runs radialwarp-fit on its arguments (argv[1..]). "--pairs -" reads `in`. The result goes to
/// `out` in one piece, only when the command succeeds; an error is one line on `err`, starting
/// "radialwarp-fit: " and naming the option, or the file and line, at fault. Returns the exit
/// status: 0, 1 when the fit fails (unreadable or bad data, nothing to fit), 2 for usage errors.
int runFitCommand(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
                  std::ostream &err);

/// The text of --help.
std::string fitHelpText();

/// "radialwarp-fit <version>".
std::string fitVersionText();

} // namespace cli
