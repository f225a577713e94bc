// SPDX-License-Identifier: Apache-2.0
#pragma once

// The progress bar radialwarp-render draws on a terminal while it renders.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

/// A one-line progress bar on a terminal stream, drawn only once the work has run for a while
/// (so short renders print nothing) and only when enabled (the command enables it when standard
/// error is a terminal and --quiet is not given). Redraws only when the percentage or the note
/// changes.
class ProgressBar {
public:
  ProgressBar(std::FILE *stream, bool enabled,
              std::chrono::milliseconds delay = std::chrono::milliseconds(1000));

  /// Reports the work done so far, with a note drawn after the percentage (a sequence's last
  /// frame and the time left: "frame 1017, 0:07 left").
  void update(std::uint64_t done, std::uint64_t total, const std::string &note = {});
  /// Ends the bar's line if it was drawn, so the next message starts on a line of its own.
  void finish();

private:
  void draw(int percent, const std::string &note);

  std::FILE *stream_;
  bool enabled_;
  std::chrono::milliseconds delay_;
  std::chrono::steady_clock::time_point start_;
  int shownPercent_ = -1;
  std::string shownNote_;
};

} // namespace cli
