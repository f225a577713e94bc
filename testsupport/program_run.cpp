// SPDX-License-Identifier: Apache-2.0
#include "testsupport/program_run.h"

#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>

namespace testsupport {
namespace {

// Joins quoted arguments into one shell line, runs it with std::system and turns the wait status
// into an exit code. The capturing overload also redirects both outputs to files in the folder,
// then reads and removes them once the command has ended.
std::string commandLine(const std::vector<std::string> &argv) {
  std::string line;
  for (const std::string &arg : argv)
    line += shellQuoted(arg) + " ";
  return line;
}

// -1 from std::system is no wait status, so it is ruled out before the macros look at it.
int exitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

} // namespace

std::string shellQuoted(const std::string &arg) {
  std::string text = "'";
  // The quote is closed, escaped and reopened: it's becomes 'it'\''s'.
  for (const char c : arg)
    text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

int runProgram(const std::vector<std::string> &argv) {
  return exitStatus(std::system(commandLine(argv).c_str()));
}

ProgramRun runProgram(const TemporaryFolder &dir, const std::vector<std::string> &argv) {
  const std::string out = dir.file(".stdout"), err = dir.file(".stderr");
  const std::string line = commandLine(argv) + ">" + shellQuoted(out) + " 2>" + shellQuoted(err);
  ProgramRun run;
  run.exit = exitStatus(std::system(line.c_str()));
  run.out = readFile(out);
  run.err = readFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

} // namespace testsupport
