// SPDX-License-Identifier: Apache-2.0
#include "imagefile/byte_source.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace imagefile {

// Reads bytes by position from a descriptor or from memory, depending on whether data_ is null.
// readSome clips the request to size_ and returns what it got; readAt calls it and demands the
// full count.
ByteSource ByteSource::file(int fd, std::uint64_t size) {
  ByteSource s;
  s.fd_ = fd;
  s.size_ = size;
  return s;
}

ByteSource ByteSource::memory(const unsigned char *data, std::size_t size) {
  ByteSource s;
  s.data_ = data;
  s.size_ = size;
  return s;
}

std::size_t ByteSource::readSome(std::uint64_t offset, void *buffer, std::size_t n) const {
  if (offset >= size_)
    return 0;
  if (n > size_ - offset)
    n = static_cast<std::size_t>(size_ - offset);
  if (data_ != nullptr) {
    std::memcpy(buffer, data_ + offset, n);
    return n;
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got =
        pread(fd_, static_cast<char *>(buffer) + done, n - done, static_cast<off_t>(offset + done));
    // A signal interrupted the call before any byte came, so it is tried again.
    if (got < 0 && errno == EINTR)
      continue;
    // At the end of the file or on an error, the bytes already read still count.
    if (got <= 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool ByteSource::readAt(std::uint64_t offset, void *buffer, std::size_t n) const {
  return readSome(offset, buffer, n) == n;
}

} // namespace imagefile
