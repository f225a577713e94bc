// SPDX-License-Identifier: Apache-2.0
#pragma once

// Standard error silenced while image libraries run, so that a failure reaches the user as the
// command's one line and not as the library's own messages.

#include <string>

namespace cli {

/// Sends standard error to /dev/null while any instance lives, on any thread. Image libraries
/// under the texture reader may print their own messages about damaged files; the command
/// reports each failure as its one line instead. Instances on several threads at once (frames read
/// while others render) share one redirection: the first starts it, the last ends it.
class QuietStandardError {
public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError &) = delete;
  QuietStandardError &operator=(const QuietStandardError &) = delete;

  /// Writes `line` (with its newline) to the real standard error, also while it is quieted, in one
  /// piece: lines written from several threads do not mix.
  static void writeLine(const std::string &line);
};

} // namespace cli
