// SPDX-License-Identifier: Apache-2.0
#pragma once

// Image files crafted byte by byte for the readers' tests: little-endian fields of a file's
// bytes (TIFF, OpenEXR), and PNG chunks with their checksums.

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

/// The `n`-byte (1 to 4) little-endian number at `at` of `bytes`, which holds it.
std::uint32_t littleEndian(const std::string &bytes, std::size_t at, int n);

/// The CRC-32 of PNG (and zlib) over `size` bytes at `data`.
std::uint32_t pngCrc(const unsigned char *data, std::size_t size);

/// The PNG chunk of the four-letter `type` holding `body`: its length, type, body and CRC.
std::string pngChunk(const char *type, const std::string &body);

} // namespace testsupport
