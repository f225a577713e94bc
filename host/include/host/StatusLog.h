// SPDX-License-Identifier: Apache-2.0
#pragma once

// The stand-in host's status log, where perror and the host's messages go, and its capture for
// tests.

#include <maya/MTypes.h>

#include <mutex>
#include <string>
#include <vector>

namespace host {

/// Receives each line of the host's status log (perror and the host's own messages).
using StatusSink = void (*)(const char *line, void *context);

/// Routes the status log to a sink while no StatusCapture exists; a null sink restores the
/// default, standard error.
FND_EXPORT void setStatusSink(StatusSink sink, void *context);
/// Writes one line to the status log. Safe to call from several threads.
FND_EXPORT void writeStatus(const std::string &line);

/// Collects the status log while it exists. Of several live captures the newest collects; when it
/// ends the newest of the others takes over, then the sink. Captures may end in any order and on
/// any thread.
class FND_EXPORT StatusCapture {
public:
  StatusCapture();
  ~StatusCapture();
  StatusCapture(const StatusCapture &) = delete;
  StatusCapture &operator=(const StatusCapture &) = delete;

  std::vector<std::string> lines() const;
  std::string text() const;
  void clear();

  /// A StatusSink that appends the line to the StatusCapture `context`.
  static void collect(const char *line, void *context);

private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

} // namespace host
