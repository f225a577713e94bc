// SPDX-License-Identifier: Apache-2.0
#pragma once

// An output file written as a stream, under the output files' rules.

#include "imagefile/byte_sink.h"
#include "imagefile/streamed_output.h"

#include <cstdint>
#include <string>

namespace imagefile {

/// An output file written as a stream of bytes, by position, as an encoder makes them, under the
/// same rules as writeOutputFile (output_file.h): the bytes go to a temporary file beside the
/// target that replaces it on commit (synced, the old file's mode kept, the folder synced), or for
/// a special file or a file with several names to an unnamed file that is written into the target
/// on commit. Nothing is left on failure, on abandon, on destruction before commit, or on SIGINT,
/// SIGTERM or SIGHUP with installTemporaryFileCleanup. Several may be open at once, on any threads
/// (see pendingTemporaryPath).
class OutputFileWriter final : public ByteSink {
public:
  /// Opens the temporary file for `path`; false, with one line starting with the path.
  bool open(const std::string &path, std::string &error);
  bool writeAt(std::uint64_t offset, const void *data, std::size_t n) override;
  std::size_t readAt(std::uint64_t offset, void *data, std::size_t n) override;
  std::uint64_t size() const override { return size_; }
  /// "cannot write: <reason>" after a failed write.
  std::string why() const override { return why_; }
  /// The first write failure as one line starting with the path, or "" when none failed.
  std::string failure() const { return why_.empty() ? std::string() : path_ + ": " + why_; }
  /// Puts the file in place; false, with one line starting with the path (a write that failed
  /// before is reported here too), leaving nothing behind.
  bool commit(std::string &error);
  /// Drops the file; an existing target is untouched.
  void abandon() { output_.abandon(); }
  /// Wall-clock seconds spent so far in writeAt and commit: the writing, apart from the encoding.
  double writeSeconds() const { return writeSeconds_; }

private:
  detail::StreamedOutput output_;
  std::string path_, why_;
  std::uint64_t size_ = 0;
  int code_ = 0; ///< errno of the first failed write
  double writeSeconds_ = 0.0;
};

} // namespace imagefile
