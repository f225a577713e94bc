// SPDX-License-Identifier: Apache-2.0
#include "preview/message_line.h"

namespace preview {
namespace {

/// The length of the well-formed UTF-8 sequence at `at` (Unicode's table of well-formed byte
/// sequences), or 0 when the byte there starts none.
std::size_t sequenceLength(const std::string &s, std::size_t at) {
  // Past the end a byte reads as 0, which is no continuation byte, so a sequence cut short by the
  // end of the text is refused.
  const auto byte = [&](std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
  };
  const unsigned b0 = byte(at);
  const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  if (b0 < 0x80)
    return 1;
  if (in(b0, 0xC2, 0xDF))
    return in(byte(at + 1), 0x80, 0xBF) ? 2 : 0;
  if (in(b0, 0xE0, 0xEF)) {
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would be a
    // surrogate.
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    return in(byte(at + 1), lo, hi) && in(byte(at + 2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(b0, 0xF0, 0xF4)) {
    // Likewise F0 needs at least 90, and F4 at most 8F, which ends the range at U+10FFFF.
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return in(byte(at + 1), lo, hi) && in(byte(at + 2), 0x80, 0xBF) && in(byte(at + 3), 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

} // namespace

std::string messageLine(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = sequenceLength(text, i);
    // Only this one byte is escaped and the scan resumes at the next: the bytes E2 82 41 become
    // \xE2\x82A.
    if (n == 0 || b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

} // namespace preview
