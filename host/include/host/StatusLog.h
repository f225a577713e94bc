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
/// Writes one line to the status log. Safe to call from several threads. A line the same as the
/// one before it is not written again but counted (a failure in a long chain of nodes is reported
/// by each node it passes through): the next different line, or flushStatus, first writes
/// "status log: N more of the line above, not shown".
FND_EXPORT void writeStatus(const std::string &line);
/// Writes the count of repeated lines not shown yet, if any: call it before a message of one's
/// own that should follow the log's. Also done when the library unloads.
FND_EXPORT void flushStatus();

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
