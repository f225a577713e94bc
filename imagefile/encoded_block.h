// SPDX-License-Identifier: Apache-2.0
#pragma once

// A block of an image's rows compressed apart from the others, on its way to the file.

#include <cstdint>
#include <vector>

namespace imagefile {

/// A block of rows as a writer compressed it (ImageWriter::compressBlock) and will write it
/// (ImageWriter::writeBlock), with the buffers that the compression reuses from block to block.
struct EncodedBlock {
  int y = 0;    ///< the block's first row
  int rows = 0; ///< its rows
  /// The encoded bytes as the file takes them (OpenEXR: the chunk's data; TIFF: the strip's zlib
  /// stream; DPX: the packed rows; PNG: the strip's deflate blocks).
  std::vector<unsigned char> bytes;
  std::uint32_t check = 1;  ///< PNG: the Adler-32 sum of the strip's filtered bytes
  std::uint64_t length = 0; ///< PNG: the number of those bytes
  /// Scratch space: the block's samples as the writer takes them and its colour straight (the
  /// encoder's), and the writer's own intermediate bytes (PNG: the filtered strip and two raw
  /// rows; TIFF: the predicted strip; OpenEXR keeps its own on each thread).
  std::vector<unsigned char> samples;
  std::vector<float> straight;
  std::vector<unsigned char> scratch, lines;
};

} // namespace imagefile
