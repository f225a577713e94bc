// SPDX-License-Identifier: Apache-2.0
#pragma once

// The file an OutputFileWriter writes into, as output_file.cpp keeps it.

#include <memory>
#include <string>

namespace imagefile {
namespace detail {

/// The file behind an OutputFileWriter, kept by output_file.cpp, which knows the targets: for a
/// target that is replaced, the temporary file beside it (tracked for the signal handlers); for
/// one written into (a special file, a file with several names), an unnamed file that the data
/// waits in until it is complete and is then written into the target as writeOutputFile writes.
class StreamedOutput {
public:
  StreamedOutput();
  ~StreamedOutput();
  StreamedOutput(const StreamedOutput &) = delete;
  StreamedOutput &operator=(const StreamedOutput &) = delete;

  /// Checks `path` and opens the file the data goes to; false, with one line starting with the
  /// path, when it cannot.
  bool begin(const std::string &path, std::string &error);
  /// The descriptor the data is written to (by position), -1 when none is open.
  int fd() const { return fd_; }
  /// Puts the data in place; `code` is 0, or the errno of a write that failed (the output is then
  /// abandoned with that error). Closes the descriptor either way.
  bool commit(int code, std::string &error);
  /// Removes what begin made; nothing is left, an existing target is untouched.
  void abandon();
  /// What a failed write with `code` (an errno) says, as writeOutputFile says it.
  static std::string describeWriteError(int code);

private:
  struct State;
  std::unique_ptr<State> state_;
  std::string path_, temporary_;
  int fd_ = -1;
};

} // namespace detail
} // namespace imagefile
