// SPDX-License-Identifier: Apache-2.0
#pragma once

// Frame patterns in file names, and --frames lists.

#include <string>
#include <vector>

namespace renderjob {

/// A file name that stands for one file per frame: the last run of '#' in it (its length is the
/// zero padding: "plate.####.exr" gives plate.0007.exr, plate.1001.exr, plate.12345.exr) or the
/// last printf form "%d" or "%0Nd" (N from 1 to 10) gives the frame number.
class FramePattern {
public:
  /// The pattern in `path`; holds() is false when it has none.
  explicit FramePattern(const std::string &path);

  /// Whether the path has a frame run or printf form.
  bool holds() const { return width_ > 0; }

  /// The path with `frame` (0 or more) in place of the run: the path itself when it holds none.
  std::string expand(int frame) const;

  /// Whether `path` holds a frame pattern.
  static bool in(const std::string &path) { return FramePattern(path).holds(); }

private:
  std::string before_, after_;
  int width_ = 0; ///< digits at least; 0 for no pattern
};

/// Largest frame number and largest number of frames that --frames takes.
constexpr int kMaxFrameNumber = 999999999;
constexpr std::size_t kMaxFrames = 1000000;

/// Parses a --frames value: comma-separated items, each FRAME or FIRST-LAST or FIRST-LASTxSTEP
/// (FIRST <= LAST, STEP >= 1; the frames FIRST, FIRST+STEP, ... up to LAST), frame numbers from 0
/// to kMaxFrameNumber, in the order given, each at most once, at most kMaxFrames in all. False,
/// with `error` set to what is wrong (without the option's name), otherwise.
bool parseFrameList(const std::string &text, std::vector<int> &frames, std::string &error);

} // namespace renderjob
