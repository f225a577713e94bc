// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where image writers put their bytes: a file written by position, or memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imagefile {

/// Where an image writer's bytes go. Writers mostly append, but some go back to patch what they
/// wrote first (TIFF's first directory offset, OpenEXR's table of chunk offsets), so a sink is
/// written and read by position.
class ByteSink {
public:
  virtual ~ByteSink() = default;
  /// Writes `n` bytes at `offset`, growing the sink as needed (a gap reads as zeros). False, with
  /// why() set, on failure.
  virtual bool writeAt(std::uint64_t offset, const void *data, std::size_t n) = 0;
  /// Reads up to `n` bytes at `offset`; the number read.
  virtual std::size_t readAt(std::uint64_t offset, void *data, std::size_t n) = 0;
  /// The size so far: one past the last byte written.
  virtual std::uint64_t size() const = 0;
  /// Why the last write failed (one line, naming no file).
  virtual std::string why() const = 0;
};

/// A sink that keeps the bytes in memory.
class MemorySink final : public ByteSink {
public:
  bool writeAt(std::uint64_t offset, const void *data, std::size_t n) override;
  std::size_t readAt(std::uint64_t offset, void *data, std::size_t n) override;
  std::uint64_t size() const override { return bytes_.size(); }
  std::string why() const override { return why_; }
  std::vector<unsigned char> &bytes() { return bytes_; }

private:
  std::vector<unsigned char> bytes_;
  std::string why_;
};

} // namespace imagefile
