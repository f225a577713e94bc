// SPDX-License-Identifier: Apache-2.0
#pragma once

// The log a sequence writes as it runs, for a person at a terminal's scrollback or a farm's log
// parser: a first line saying what is to be done, one line per frame as it lands, and a last
// line saying what was done; as text or as one JSON object per line.

#include "sequence/frame_list.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sequence {

enum class LogFormat { Text, Json };

/// Writes a sequence's log lines, each as one call of the writer (a whole line, without its
/// newline). Text lines start with the program's name ("radialwarp-render: frame 1017 done in
/// 0.21 s (12/48, 0:07 left)"); JSON lines are objects with an "event" member ("start", "frame",
/// "error", "end"). Progress lines (start, frame, end) are written only when `progress` is on;
/// errors always are.
class SequenceLog {
public:
  SequenceLog(std::string program, LogFormat format, bool progress,
              std::function<void(const std::string &)> writeLine);

  /// The first line: the frames to render, the output pattern, and the chunk they are of (0/0
  /// for none) of how many frames in all.
  void started(const std::vector<int> &frames, const std::string &output, const Chunk &chunk,
               std::size_t listed);
  /// A frame written, after `seconds`; `done` of `total` frames have ended (written or failed);
  /// `left` is the estimate of the seconds still to go.
  void frameDone(int frame, double seconds, std::size_t done, std::size_t total, double left);
  /// An error: of a frame, or (with frame null) of the sequence. `message` is one line, without
  /// the program's name.
  void error(const std::string &message, const int *frame = nullptr);
  /// The last line: how many of `total` frames were written into `output`, in how long, and
  /// which failed (in the order given).
  void finished(std::size_t written, std::size_t total, const std::string &output, double seconds,
                const std::vector<int> &failed);

  LogFormat format() const { return format_; }

private:
  void write(const std::string &line) const;

  std::string program_;
  LogFormat format_;
  bool progress_;
  std::function<void(const std::string &)> writeLine_;
};

/// The time still to go when `done` of `total` frames took `elapsed` seconds, at the same pace;
/// 0 when nothing is done yet or nothing is left.
double secondsLeft(double elapsed, std::size_t done, std::size_t total);

/// Seconds as M:SS, or H:MM:SS from an hour on (to the nearest second: "0:07", "1:02:03").
std::string clockTime(double seconds);

/// `text` as a JSON string, quoted, with '"', '\\' and control characters escaped; UTF-8 kept as
/// it is, and each byte that is not part of a well-formed UTF-8 sequence written as U+FFFD.
std::string jsonString(const std::string &text);

} // namespace sequence
