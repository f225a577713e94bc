// SPDX-License-Identifier: Apache-2.0
#include "sequence/process_usage.h"

#include <sys/resource.h>

namespace sequence {

// Adds user and system time from getrusage as fractional seconds and scales the peak resident set
// to bytes; if the call fails, the defaults of zero are returned.
ProcessUsage processUsage() {
  ProcessUsage usage;
  struct rusage r {};
  if (getrusage(RUSAGE_SELF, &r) != 0)
    return usage;
  const auto seconds = [](const struct timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  usage.cpuSeconds = seconds(r.ru_utime) + seconds(r.ru_stime);
  usage.peakBytes = static_cast<std::uint64_t>(r.ru_maxrss) * 1024u; // Linux counts kilobytes
  return usage;
}

} // namespace sequence
