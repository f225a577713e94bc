// SPDX-License-Identifier: Apache-2.0
#include "text/latin1.h"

#include <cstddef>
#include <cstdint>

namespace text {
namespace {

/// The code point of the UTF-8 sequence at `at`, advancing `at` past it; false when it is not a
/// valid sequence.
bool nextCodePoint(const std::string &text, std::size_t &at, std::uint32_t &code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  // The smallest code point that needs this length; a lower result is an overlong form, such as C0
  // 80 for 0.
  std::uint32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    ++at;
    return true;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    // A continuation byte with no lead before it, or a byte from 0xF8 up.
    return false;
  }
  // Tested before the loop, which would otherwise read past a sequence cut off by the end of the
  // text.
  if (at + length > text.size())
    return false;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80)
      return false;
    // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return false;
  at += length;
  return true;
}

} // namespace

std::string utf8FromLatin1(const std::string &latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // The top two bits go into the lead byte and the low six into the next: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

bool latin1FromUtf8(const std::string &utf8, std::string &latin1) {
  // The two arguments must be different strings, since this would empty the input as well.
  latin1.clear();
  latin1.reserve(utf8.size());
  // No step here: nextCodePoint moves `at`, and only when it succeeds.
  for (std::size_t at = 0; at < utf8.size();) {
    std::uint32_t code = 0;
    if (!nextCodePoint(utf8, at, code) || code > 0xFF)
      return false;
    latin1 += static_cast<char>(code);
  }
  return true;
}

bool isUtf8(const std::string &text) {
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = 0;
    if (!nextCodePoint(text, at, code))
      return false;
  }
  return true;
}

} // namespace text
