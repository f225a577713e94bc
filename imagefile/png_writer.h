// SPDX-License-Identifier: Apache-2.0
#pragma once

// PNG encoding in memory, with the writer the streaming output uses.

#include <cstddef>
#include <string>
#include <vector>

namespace imagefile {

/// What a PNG says about its values' encoding.
enum class PngColourTag {
  None,   ///< no colour chunk
  Srgb,   ///< an sRGB chunk (perceptual intent)
  Linear, ///< gAMA 1.0: the samples are proportional to their values
};

/// Encodes samples as a non-interlaced PNG into `out`, in memory, with the same writer that
/// makePngWriter (image_writer.h) gives for streaming band by band: grey (channels 1) or RGB (3),
/// bitDepth 8
/// (`samples` holds unsigned char) or 16 (unsigned short, native byte order), rows top to bottom.
/// Rows are filtered with a per-row adaptive choice (the filter whose output has the smallest sum
/// of absolute values, as libpng's heuristic) and compressed on `threads` threads (0 = all
/// cores): strips of rows (a power of two rows, at most 1 MiB of filtered data, at least one row)
/// are filtered and deflated apart, each on its own (its first row filtered with None or Sub, which
/// do not look at the row above; no back-reference into the strip before), and joined into one
/// zlib stream (every strip but the last ends in a sync flush; the Adler-32 sums are combined),
/// stored in IDAT chunks of at most 1 MiB. The strips are the same however the rows arrive, so the
/// file's bytes are too. False, with a one-line `error`, when memory runs out or the arguments are
/// out of range; `out` is then unspecified.
bool encodePng(const void *samples, int width, int height, int channels, int bitDepth,
               PngColourTag tag, int threads, std::vector<unsigned char> &out, std::string &error,
               int level = 3);

} // namespace imagefile
