// SPDX-License-Identifier: Apache-2.0
#pragma once

// Programs that tests run as separate processes through the shell (the built commands,
// OpenImageIO's tools): each argument quoted, the exit status, and the standard output and error
// when the test wants them. POSIX only.

#include "testsupport/temporary_folder.h"

#include <string>
#include <vector>

namespace testsupport {

/// What a program run printed and how it ended.
struct ProgramRun {
  int exit = -1; ///< the exit status; -1 when it did not exit (not run, or killed by a signal)
  std::string out, err;
};

/// `arg` as one word of the shell: in single quotes, a single quote in it as '\''.
std::string shellQuoted(const std::string &arg);

/// Runs `argv` (the program first) through the shell, each argument quoted, its standard output
/// and error those of the test; its exit status, -1 when it did not exit.
int runProgram(const std::vector<std::string> &argv);

/// The same with its standard output and error captured, through files in `dir` that are removed
/// again.
ProgramRun runProgram(const TemporaryFolder &dir, const std::vector<std::string> &argv);

} // namespace testsupport
