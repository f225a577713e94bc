// SPDX-License-Identifier: Apache-2.0
#include "renderjob/frame_pattern.h"

#include <algorithm>
#include <unordered_set>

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

/// A non-negative decimal number of at most nine digits.
bool parseFrame(const std::string &s, int &out) {
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), isDigit))
    return false;
  out = std::stoi(s);
  return true;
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
  std::string digits = std::to_string(frame);
  if (digits.size() < static_cast<std::size_t>(width_))
    digits.insert(0, static_cast<std::size_t>(width_) - digits.size(), '0');
  return before_ + digits + after_;
}

bool parseFrameList(const std::string &text, std::vector<int> &frames, std::string &error) {
  std::vector<int> list;
  std::unordered_set<int> seen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t dash = item.find('-');
    const std::size_t by = item.find('x');
    int first = 0, last = 0, step = 1;
    bool ok;
    if (dash == std::string::npos) {
      ok = by == std::string::npos && parseFrame(item, first);
      last = first;
    } else {
      ok = parseFrame(item.substr(0, dash), first) &&
           parseFrame(
               item.substr(dash + 1, by == std::string::npos ? std::string::npos : by - dash - 1),
               last) &&
           (by == std::string::npos || (by > dash && parseFrame(item.substr(by + 1), step)));
    }
    if (!ok) {
      error = "expected frames as FIRST-LAST, FIRST-LASTxSTEP or FRAME, separated by commas, "
              "with frame numbers from 0 to " +
              std::to_string(kMaxFrameNumber) + ", got \"" + text + "\"";
      return false;
    }
    if (first > last || step < 1) {
      error = "\"" + item + "\": " +
              (step < 1 ? std::string("the step must be at least 1")
                        : "the first frame comes after the last");
      return false;
    }
    for (long long f = first; f <= last; f += step) {
      if (list.size() >= kMaxFrames) {
        error = "more than " + std::to_string(kMaxFrames) + " frames in \"" + text + "\"";
        return false;
      }
      if (!seen.insert(static_cast<int>(f)).second) {
        error = "frame " + std::to_string(f) + " is listed twice in \"" + text + "\"";
        return false;
      }
      list.push_back(static_cast<int>(f));
    }
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  frames.swap(list);
  return true;
}

} // namespace renderjob
