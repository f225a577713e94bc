// SPDX-License-Identifier: Apache-2.0
#pragma once

// Frame patterns in file names, and --frames lists.

#include <string>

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

  /// The path with `frame` in place of the run, zero-padded as printf's %0Nd pads it (a negative
  /// frame's sign counts towards the width): the path itself when it holds none.
  std::string expand(int frame) const;

  /// Whether `path` holds a frame pattern.
  static bool in(const std::string &path) { return FramePattern(path).holds(); }

private:
  std::string before_, after_;
  int width_ = 0; ///< digits at least; 0 for no pattern
};

} // namespace renderjob
