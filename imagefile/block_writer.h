// SPDX-License-Identifier: Apache-2.0
#pragma once

// The base of the writers that compress blocks of rows apart: rows in bands of any height made
// into whole blocks.

#include "imagefile/encoded_block.h"
#include "imagefile/image_writer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace imagefile {

/// A writer whose file is a sequence of blocks of rows encoded apart from each other (OpenEXR's
/// chunks, PNG's independent strips, TIFF's strips, DPX's packed rows), from the top on a fixed
/// grid: its bytes are the same however the rows arrive. writeRows compresses the whole blocks of
/// its rows on the image's threads and writes them in order, keeping the rows of a block not yet
/// complete until the rows that complete it come; compressBlock and writeBlock let blocks be
/// compressed elsewhere, on any thread, and written here in order. A subclass opens the file and
/// calls startBlocks, and writes a block's bytes in putBlock.
class BlockWriter : public ImageWriter {
public:
  bool writeRows(const void *samples, int rows, std::string &why) final;
  int blockRows() const final { return blockRows_; }
  bool writeBlock(const EncodedBlock &block, std::string &why) final;

protected:
  /// The layout: `height` rows of `rowBytes` bytes in blocks of `blockRows` rows, compressed by
  /// writeRows on `threads` threads (0: all cores).
  void startBlocks(std::size_t rowBytes, int height, int blockRows, int threads);
  /// Appends a block's bytes to the file; blocks come in order.
  virtual bool putBlock(const EncodedBlock &block, std::string &why) = 0;
  /// Whether every row has been written.
  bool complete() const { return written_ == height_; }
  /// The rows written so far.
  int rowsWritten() const { return written_; }
  int height() const { return height_; }

private:
  /// The rows of the block that starts at row `y`.
  int rowsOfBlock(int y) const;
  /// Compresses and writes `count` whole blocks from row written_ on, in parallel.
  bool writeWholeBlocks(const unsigned char *samples, int count, std::string &why);

  std::size_t rowBytes_ = 0;
  int height_ = 0, blockRows_ = 1, threads_ = 0;
  int written_ = 0;                  ///< rows written, always a block boundary
  std::vector<unsigned char> carry_; ///< the rows of the next block that have come so far
  int carryRows_ = 0;
};

} // namespace imagefile
