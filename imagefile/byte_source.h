// SPDX-License-Identifier: Apache-2.0
#pragma once

// What image readers decode from: a file read by position, or bytes in memory.

#include <cstddef>
#include <cstdint>

namespace imagefile {

/// The bytes an image reader decodes: an open file read by position (pread), or bytes in memory.
/// Neither owns what it reads; the file or the bytes must outlive it.
class ByteSource {
public:
  /// A file open for reading, of `size` bytes.
  static ByteSource file(int fd, std::uint64_t size);
  /// `size` bytes at `data`.
  static ByteSource memory(const unsigned char *data, std::size_t size);

  std::uint64_t size() const { return size_; }

  /// Reads exactly `n` bytes at `offset` into `buffer`; false when they are not all there (past
  /// the end, or a read error).
  bool readAt(std::uint64_t offset, void *buffer, std::size_t n) const;

  /// Reads up to `n` bytes at `offset`; the number read (0 at the end or on an error).
  std::size_t readSome(std::uint64_t offset, void *buffer, std::size_t n) const;

private:
  int fd_ = -1;
  const unsigned char *data_ = nullptr;
  std::uint64_t size_ = 0;
};

} // namespace imagefile
