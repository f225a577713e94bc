// SPDX-License-Identifier: Apache-2.0
#include "testsupport/crafted_bytes.h"

namespace testsupport {

// Decodes little-endian fields and assembles PNG chunks, whose own length and CRC are big-endian.
std::uint32_t littleEndian(const std::string &bytes, std::size_t at, int n) {
  std::uint32_t v = 0;
  // From the highest byte down: bytes 34 12 (hex) give 0x12, then 0x1234.
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint32_t pngCrc(const unsigned char *data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string pngChunk(const char *type, const std::string &body) {
  std::string chunk;
  for (int i = 3; i >= 0; --i)
    chunk += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  chunk += std::string(type, 4) + body;
  // The CRC covers type and body, not the four length bytes.
  const std::uint32_t crc =
      pngCrc(reinterpret_cast<const unsigned char *>(chunk.data()) + 4, chunk.size() - 4);
  for (int i = 3; i >= 0; --i)
    chunk += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return chunk;
}

} // namespace testsupport
