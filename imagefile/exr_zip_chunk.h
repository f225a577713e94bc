// SPDX-License-Identifier: Apache-2.0
#pragma once

// The bytes of an OpenEXR zip chunk before compression: a block of rows laid out as the file
// holds them, and zip's predictor over them (what the reader's inverse in exr_zip_scanlines.cpp
// undoes).

#include <cstddef>
#include <vector>

namespace imagefile {

/// Lays out `rows` rows of `width` pixels, each `channels` interleaved samples of `sampleBytes`
/// (2: half, 4: float) bytes in the machine's byte order, as an OpenEXR chunk holds them: each
/// row's channels one after another in the order `order` gives (indices into the pixel's samples;
/// its size is `channels`), each channel's values across the row, little-endian. `raw` takes width
/// * channels * sampleBytes * rows bytes.
void packExrRows(const void *samples, std::size_t width, const std::vector<int> &order,
                 std::size_t sampleBytes, std::size_t rows, unsigned char *raw);

/// zip's predictor: the `size` bytes of `raw` split into the even-numbered ones (first) and the
/// odd-numbered ones, then each byte after the first replaced by its difference from the one
/// before plus 128 (modulo 256), into `out` (`size` bytes, not overlapping `raw`).
void predictZipBytes(const unsigned char *raw, std::size_t size, unsigned char *out);

} // namespace imagefile
