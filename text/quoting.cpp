// SPDX-License-Identifier: Apache-2.0
#include "text/quoting.h"

namespace text {

std::string escaped(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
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

} // namespace text
