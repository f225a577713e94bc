// SPDX-License-Identifier: Apache-2.0
#include "imagefile/block_writer.h"

#include "image/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace imagefile {

// Cuts rows that arrive in bands of any height into blocks on a fixed grid, compresses them in
// parallel and hands them to putBlock in order. startBlocks must run first, since it sets the grid
// and resets the counters. writeRows first completes the block held in carry_, then compresses
// whole blocks straight from the caller's memory and keeps the remainder. Both paths end in
// writeBlock, which alone advances written_.
void BlockWriter::startBlocks(std::size_t rowBytes, int height, int blockRows, int threads) {
  rowBytes_ = rowBytes;
  height_ = height;
  // At least one, because writeRows divides by it.
  blockRows_ = std::max(1, blockRows);
  threads_ = threads;
  written_ = 0;
  carry_.clear();
  carryRows_ = 0;
}

// With height 10 and blocks of 4, the block at row 8 has min(4, 2) = 2 rows.
int BlockWriter::rowsOfBlock(int y) const { return std::min(blockRows_, height_ - y); }

bool BlockWriter::writeBlock(const EncodedBlock &block, std::string &why) {
  if (carryRows_ > 0 || block.y != written_ || block.rows != rowsOfBlock(block.y)) {
    why = "a block came out of order";
    return false;
  }
  if (!putBlock(block, why))
    return false;
  written_ += block.rows;
  return true;
}

bool BlockWriter::writeWholeBlocks(const unsigned char *samples, int count, std::string &why) {
  std::vector<EncodedBlock> blocks;
  try {
    blocks.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc &) {
    why = "not enough memory to compress the image";
    return false;
  }
  std::atomic<bool> failed{false};
  std::string failure;
  image::parallelFor(count, threads_, [&](int b) {
    const int y = written_ + b * blockRows_;
    std::string reason;
    // Once a block has failed, those not yet started are skipped; exchange lets just the first
    // failing thread set failure, so the string needs no lock.
    if (!failed.load() &&
        !compressBlock(y,
                       samples + rowBytes_ * static_cast<std::size_t>(b) *
                                     static_cast<std::size_t>(blockRows_),
                       rowsOfBlock(y), blocks[static_cast<std::size_t>(b)], reason) &&
        !failed.exchange(true))
      failure = reason;
  });
  if (failed.load()) {
    why = failure;
    return false;
  }
  for (const EncodedBlock &block : blocks)
    if (!writeBlock(block, why))
      return false;
  return true;
}

bool BlockWriter::writeRows(const void *samples, int rows, std::string &why) {
  if (rows <= 0)
    return true;
  if (rows > height_ - written_ - carryRows_) {
    why = "more rows than the image holds";
    return false;
  }
  const auto *at = static_cast<const unsigned char *>(samples);
  try {
    if (carryRows_ > 0) {
      const int take = std::min(rows, rowsOfBlock(written_) - carryRows_);
      carry_.insert(carry_.end(), at, at + rowBytes_ * static_cast<std::size_t>(take));
      carryRows_ += take;
      at += rowBytes_ * static_cast<std::size_t>(take);
      rows -= take;
      if (carryRows_ < rowsOfBlock(written_))
        return true;
      // Reset before the write, because writeBlock refuses blocks while rows are carried; carry_
      // is cleared after it, as the samples are read from there.
      carryRows_ = 0;
      if (!writeWholeBlocks(carry_.data(), 1, why))
        return false;
      carry_.clear();
    }
    // The whole blocks, the last short one among them when these rows reach the image's end.
    int whole = rows / blockRows_;
    // With height 10, blocks of 4 and all 10 rows at once, whole goes from 2 to 3 and used becomes
    // min(10, 12) = 10, leaving nothing to carry.
    if (written_ + rows == height_ && rows % blockRows_ != 0)
      ++whole;
    if (whole > 0 && !writeWholeBlocks(at, whole, why))
      return false;
    const int used = std::min(rows, whole * blockRows_);
    carry_.assign(at + rowBytes_ * static_cast<std::size_t>(used),
                  at + rowBytes_ * static_cast<std::size_t>(rows));
    carryRows_ = rows - used;
  } catch (const std::bad_alloc &) {
    why = "not enough memory to compress the image";
    return false;
  }
  return true;
}

} // namespace imagefile
