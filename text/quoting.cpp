// SPDX-License-Identifier: Apache-2.0
#include "text/quoting.h"

#include "text/names.h"

#include <cstddef>

namespace text {
namespace {

/// The bytes of a long run kept before and after what is left out.
constexpr std::size_t kWordHead = 160, kWordTail = 64;
constexpr std::size_t kTextHead = 3072, kTextTail = 512;

/// `at`, moved back to the first byte of the UTF-8 sequence it falls in.
std::size_t characterStart(const std::string &text, std::size_t at) {
  for (int back = 0; back < 3 && at > 0 && at < text.size() &&
                     (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
       ++back)
    --at;
  return at;
}

/// Bytes `from` to `to` of `text` into `out`; when there are more than `head` + `tail` of them
/// (and more than a marker's worth), the middle is left out and counted.
void putShortened(std::string &out, const std::string &text, std::size_t from, std::size_t to,
                  std::size_t head, std::size_t tail) {
  if (to - from <= head + tail + 32) {
    out.append(text, from, to - from);
    return;
  }
  const std::size_t headEnd = characterStart(text, from + head);
  const std::size_t tailStart = characterStart(text, to - tail);
  out.append(text, from, headEnd - from);
  out += "...[" + std::to_string(tailStart - headEnd) + " bytes left out]...";
  out.append(text, tailStart, to - tailStart);
}

} // namespace

std::string shortened(const std::string &text) {
  std::string words;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos)
      end = text.size();
    putShortened(words, text, at, end, kWordHead, kWordTail);
    if (end < text.size())
      words += ' ';
    at = end + 1;
  }
  std::string out;
  putShortened(out, words, 0, words.size(), kTextHead, kTextTail);
  return out;
}

std::string escaped(const std::string &text) {
  const std::string kept = shortened(text);
  std::string out;
  out.reserve(kept.size());
  for (const char c : kept) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (byte < 0x20 || byte == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else
      out += c;
  }
  return out;
}

std::string quoted(const std::string &text) { return "\"" + escaped(text) + "\""; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::string listed(const std::vector<std::string> &names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + quoted(names[i]);
  return list;
}

} // namespace text
