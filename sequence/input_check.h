// SPDX-License-Identifier: Apache-2.0
#pragma once

// The check of a sequence's inputs before its first frame renders: every frame's files exist and
// have readable headers, and the frames of each image share one size. Headers only, read in
// parallel, so that a missing or damaged plate is found in seconds, not when its frame is
// reached.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace sequence {

/// A file a frame reads: its frame, which of the frame's images it is (an index shared by the
/// same image of every frame), where the command or scene names it ("--texture"), its path, and
/// the layer whose channels are read ("" for those without a layer name).
struct FrameFile {
  int frame = 0;
  std::size_t image = 0;
  std::string where;
  std::string path;
  std::string layer;
};

/// What a file's header says of its size (the frame's: an OpenEXR display window), or why it
/// cannot be read (one line starting with the path).
struct FileHeader {
  bool read = false;
  int width = 0, height = 0;
  std::string error;
};

/// A frame whose input is missing or bad: one line (without the frame) saying which and why.
struct InputProblem {
  int frame = 0;
  std::string message;
};

/// Reads the header of every file, on up to `threads` threads at once (0: as many as there are
/// cores); headers[i] is files[i]'s.
std::vector<FileHeader> readHeaders(const std::vector<FrameFile> &files, int threads);

/// The problems of the files whose headers are `headers` (one each, in the order of `files`): a
/// header that could not be read, or a size other than the one most frames of the same image have
/// (the first frame's among the most common). One problem per bad file, in the files' order.
std::vector<InputProblem> checkFrameInputs(const std::vector<FrameFile> &files,
                                           const std::vector<FileHeader> &headers);

/// The line for a frame's file whose size (an OpenEXR file's display window) is not the
/// sequence's: "WHERE: PATH: 1280x720, not the 1920x1080 of WHOSE" ("the sequence's other
/// frames", "the sequence's first frame"); "" when the sizes agree.
std::string sizeProblem(const std::string &where, const std::string &path, std::pair<int, int> size,
                        std::pair<int, int> expected, const std::string &whose);

/// readHeaders, then checkFrameInputs.
std::vector<InputProblem> checkInputs(const std::vector<FrameFile> &files, int threads);

} // namespace sequence
