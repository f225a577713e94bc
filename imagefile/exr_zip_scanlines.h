// SPDX-License-Identifier: Apache-2.0
#pragma once

// The pixels of zip-compressed scanline OpenEXR files (the common case of plates) decoded block by
// block on all cores with libdeflate, beside the OpenEXR library's reader, which every other file
// goes to.

#include "imagefile/byte_source.h"

#include <ImfHeader.h>
#include <ImfPixelType.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imagefile {

/// Where one channel's values go: the value of pixel (x, y) of the data window (counted from its
/// top-left corner) at base + y * yStride + x * xStride.
struct ChannelTarget {
  std::string name;
  unsigned char *base = nullptr;
  std::size_t xStride = 0, yStride = 0;
};

/// Decodes the channels of `targets` from a single-part scanline OpenEXR file compressed with ZIP
/// or ZIPS, whose header `header` (of version field `version`) ends, and its offset table starts,
/// at `tableOffset` of `source`: the values as they are stored, each channel's of `type` (HALF or
/// FLOAT) and whole (not subsampled), as every other channel of the file must be too. True when
/// every block decoded and the targets hold the values OpenEXR's reader gives. False when the file
/// is not such a file, or a block is not what the header promises (its place, its size, its
/// data): the targets are then partly written, and the caller reads the file with OpenEXR's
/// reader, which decides. Reads the blocks by position (ByteSource::readAt) from several threads;
/// its buffers are a few blocks per thread, bounded whatever the header says.
bool decodeZipScanlines(const ByteSource &source, const Imf::Header &header, int version,
                        std::uint64_t tableOffset, const std::vector<ChannelTarget> &targets,
                        Imf::PixelType type);

} // namespace imagefile
