// SPDX-License-Identifier: Apache-2.0
#include "cli/reporter.h"

#include "cli/quiet_standard_error.h"
#include "commandline/command_line.h"

#include <host/StatusLog.h>

namespace cli {

void report(const std::string &message) {
  // After the host's status log, whose last lines may be held back as repeats.
  host::flushStatus();
  QuietStandardError::writeLine(commandline::messageLine("radialwarp-render", message));
}

int failure(const std::string &message) {
  report(message);
  return 1;
}

int reported(int status, const std::string &message) {
  if (status != 0)
    report(message);
  return status;
}

} // namespace cli
