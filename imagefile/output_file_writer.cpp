// SPDX-License-Identifier: Apache-2.0
#include "imagefile/output_file_writer.h"

#include "imagefile/byte_source.h"

#include <cerrno>
#include <chrono>

#include <unistd.h>

namespace imagefile {

// Streams bytes by position into output_ and keeps the first write error. writeAt stores that
// error in code_, after which it refuses further writes, and commit passes the code on to output_.
// Call open first: it clears the error, size and timing left by an earlier file.
bool OutputFileWriter::open(const std::string &path, std::string &error) {
  path_ = path;
  why_.clear();
  code_ = 0;
  size_ = 0;
  writeSeconds_ = 0.0;
  return output_.begin(path, error);
}

bool OutputFileWriter::writeAt(std::uint64_t offset, const void *data, std::size_t n) {
  if (code_ != 0)
    return false;
  const auto start = std::chrono::steady_clock::now();
  const int fd = output_.fd();
  const auto *bytes = static_cast<const unsigned char *>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t written =
        fd < 0 ? -1 : pwrite(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR)
      continue;
    // A return of 0 for a non-empty request counts as failure too, reported as EIO because errno
    // is not set then; otherwise the loop could spin forever.
    if (written <= 0) {
      code_ = fd < 0 ? EBADF : (written < 0 ? errno : EIO);
      why_ = "cannot write: " + detail::StreamedOutput::describeWriteError(code_);
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  // size_ is the furthest end written, not a byte total: 10 bytes at offset 100 make it 110, and
  // rewriting earlier bytes leaves it alone.
  if (offset + n > size_)
    size_ = offset + n;
  writeSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

std::size_t OutputFileWriter::readAt(std::uint64_t offset, void *data, std::size_t n) {
  const int fd = output_.fd();
  return fd < 0 ? 0 : ByteSource::file(fd, size_).readSome(offset, data, n);
}

bool OutputFileWriter::commit(std::string &error) {
  const auto start = std::chrono::steady_clock::now();
  const bool committed = output_.commit(code_, error);
  writeSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return committed;
}

} // namespace imagefile
