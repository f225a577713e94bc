// SPDX-License-Identifier: Apache-2.0
#include "cli/quiet_standard_error.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace cli {
namespace {

// Swaps the process's descriptor 2 itself, so code that writes past the stderr stream is silenced
// too. The holder count and the saved descriptor are shared by all instances and writeLine, and
// this one mutex guards both.
std::mutex &guard() {
  static std::mutex mutex;
  return mutex;
}
int holders = 0; ///< instances alive; guarded by guard()
int saved = -1;  ///< the real standard error while quieted; guarded by guard()

} // namespace

QuietStandardError::QuietStandardError() {
  const std::lock_guard<std::mutex> lock(guard());
  if (holders++ > 0)
    return;
  // Text buffered before the switch must go out now, or it would end in /dev/null.
  std::fflush(stderr);
  saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Without a saved copy there would be no way back, so standard error is then left as it is.
  if (saved >= 0 && null >= 0)
    dup2(null, STDERR_FILENO);
  if (null >= 0)
    close(null);
}

QuietStandardError::~QuietStandardError() {
  const std::lock_guard<std::mutex> lock(guard());
  if (--holders > 0)
    return;
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
    saved = -1;
  }
}

void QuietStandardError::writeLine(const std::string &line) {
  const std::lock_guard<std::mutex> lock(guard());
  std::fflush(stderr);
  const std::string text = line + "\n";
  const int fd = saved >= 0 ? saved : STDERR_FILENO;
  const char *p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    // An interrupted write is retried; any other failure drops the rest of the line.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

} // namespace cli
