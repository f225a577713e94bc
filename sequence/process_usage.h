// SPDX-License-Identifier: Apache-2.0
#pragma once

// What this process has used so far, for sizing a farm's tasks: processor time and peak memory.

#include <cstdint>

namespace sequence {

struct ProcessUsage {
  double cpuSeconds = 0.0;     ///< user and system time of every thread, ended or running
  std::uint64_t peakBytes = 0; ///< the largest resident set so far
};

/// This process's usage now (getrusage); zeros where the system tells none.
ProcessUsage processUsage();

} // namespace sequence
