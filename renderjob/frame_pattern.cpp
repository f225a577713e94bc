// SPDX-License-Identifier: Apache-2.0
#include "renderjob/frame_pattern.h"

namespace renderjob {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The printf form "%d" or "%0Nd" starting at `at` (a '%'): its length, and N in `width` (1 for
/// "%d"); 0 when there is none.
std::size_t printfForm(const std::string &s, std::size_t at, int &width) {
  std::size_t i = at + 1;
  if (i < s.size() && s[i] == 'd') {
    width = 1;
    return 2;
  }
  if (i >= s.size() || s[i] != '0')
    return 0;
  ++i;
  int n = 0;
  const std::size_t digits = i;
  while (i < s.size() && isDigit(s[i]) && i - digits < 2)
    n = n * 10 + (s[i++] - '0');
  if (i == digits || i >= s.size() || s[i] != 'd' || n < 1 || n > 10)
    return 0;
  width = n;
  return i + 1 - at;
}

} // namespace

FramePattern::FramePattern(const std::string &path) {
  std::size_t start = 0, length = 0;
  int width = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '#') {
      std::size_t end = i;
      while (end < path.size() && path[end] == '#')
        ++end;
      start = i;
      length = end - i;
      width = static_cast<int>(length);
      i = end - 1;
    } else if (path[i] == '%') {
      int w = 0;
      if (const std::size_t n = printfForm(path, i, w); n > 0) {
        start = i;
        length = n;
        width = w;
        i += n - 1;
      }
    }
  }
  if (width == 0) {
    before_ = path;
    return;
  }
  before_ = path.substr(0, start);
  after_ = path.substr(start + length);
  width_ = width;
}

std::string FramePattern::expand(int frame) const {
  if (width_ == 0)
    return before_;
  // As printf's %0Nd: a negative frame's sign is one of the N characters ("-005").
  std::string digits = std::to_string(frame);
  const std::size_t sign = frame < 0 ? 1 : 0;
  if (digits.size() < static_cast<std::size_t>(width_))
    digits.insert(sign, static_cast<std::size_t>(width_) - digits.size(), '0');
  return before_ + digits + after_;
}

} // namespace renderjob
