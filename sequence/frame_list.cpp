// SPDX-License-Identifier: Apache-2.0
#include "sequence/frame_list.h"

#include <algorithm>
#include <unordered_set>

namespace sequence {
namespace {

// Converts between frame lists as text and as numbers, and divides a list into nearly equal
// chunks. parseFrameList cuts the text at commas, has parseItem read each piece and expands it in
// the order written, while describeFrameList folds evenly spaced frames back into ranges.
// parseChunk reads a K/N pair with the same number reader, and chunkOf uses that pair to pick a
// slice. Both public parsers write their result only on success and set `error` otherwise.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// A decimal number of at most nine digits, with a leading '-' when `negative` is allowed.
bool parseNumber(const std::string &s, bool negative, int &out) {
  const bool minus = negative && !s.empty() && s[0] == '-';
  const std::string digits = minus ? s.substr(1) : s;
  // Nine digits reach at most 999999999, which fits a 32-bit int, so stoi cannot throw and the
  // negation cannot overflow. A lone "-" leaves no digits and is refused.
  if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), isDigit))
    return false;
  out = std::stoi(digits);
  if (minus)
    out = -out;
  return true;
}

/// One item: FRAME, FIRST-LAST, FIRST-LASTxSTEP or FIRST-LAST:STEP; the dash between FIRST and
/// LAST is the first one after FIRST's own sign.
bool parseItem(const std::string &item, int &first, int &last, int &step) {
  step = 1;
  // Starting at 1 skips a sign: in "-5--2" the dash found is at index 2, giving -5 and -2. An
  // empty item finds no dash and is refused by parseNumber.
  const std::size_t dash = item.find('-', 1);
  if (dash == std::string::npos) {
    last = 0;
    return parseNumber(item, true, first) && (last = first, true);
  }
  // For "1-10x3" the dash is at 1 and the 'x' at 4, so the end is the two characters "10" and the
  // step is "3". A step of 0 passes here and is refused by parseFrameList.
  const std::size_t by = item.find_first_of("x:", dash + 1);
  const std::string end =
      item.substr(dash + 1, by == std::string::npos ? std::string::npos : by - dash - 1);
  return parseNumber(item.substr(0, dash), true, first) && parseNumber(end, true, last) &&
         (by == std::string::npos || parseNumber(item.substr(by + 1), false, step));
}

} // namespace

bool parseFrameList(const std::string &text, std::vector<int> &frames, std::string &error) {
  std::vector<int> list;
  std::unordered_set<int> seen;
  std::size_t start = 0;
  for (;;) {
    // An empty text, a doubled comma or a trailing one gives an empty item, which parseItem
    // refuses; a successful list therefore has at least one frame.
    const std::size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int first = 0, last = 0, step = 1;
    if (!parseItem(item, first, last, step)) {
      error = "expected frames as FIRST-LAST, FIRST-LASTxSTEP, FIRST-LAST:STEP or FRAME, "
              "separated by commas, with frame numbers from -" +
              std::to_string(kMaxFrameNumber) + " to " + std::to_string(kMaxFrameNumber) +
              ", got \"" + text + "\"";
      return false;
    }
    if (first > last || step < 1) {
      error = "\"" + item + "\": " +
              (step < 1 ? std::string("the step must be at least 1")
                        : "the first frame comes after the last");
      return false;
    }
    // The last frame is included only if a step lands on it: 1-10x4 gives 1, 5, 9.
    for (long long f = first; f <= last; f += step) {
      // Counts frames over all items and is checked before each one is added, so a huge range
      // stops at the limit instead of filling memory.
      if (list.size() >= kMaxFrames) {
        error = "more than " + std::to_string(kMaxFrames) + " frames in \"" + text + "\"";
        return false;
      }
      // `seen` spans the whole list, so overlapping items such as "1-5,3" are refused too.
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

std::string describeFrameList(const std::vector<int> &frames) {
  std::string text;
  const auto add = [&text](const std::string &item) { text += (text.empty() ? "" : ",") + item; };
  std::size_t i = 0;
  while (i < frames.size()) {
    // The longest run from i whose frames are one positive step apart.
    std::size_t end = i + 1;
    if (i + 1 < frames.size() && frames[i + 1] > frames[i]) {
      // Widened before subtracting, since the difference of two distant ints can overflow.
      const long long step = static_cast<long long>(frames[i + 1]) - frames[i];
      // For 1, 3, 5, 9 the step is 2 and end stops at 3, giving "1-5x2" and then "9".
      while (end < frames.size() && static_cast<long long>(frames[end]) - frames[end - 1] == step)
        ++end;
      // A pair is not worth a range. Only its first frame is written, so the second can still
      // start a run: 1, 2, 4, 6 becomes "1,2-6x2".
      if (end - i >= 3) {
        add(std::to_string(frames[i]) + "-" + std::to_string(frames[end - 1]) +
            (step == 1 ? std::string() : "x" + std::to_string(step)));
        i = end;
        continue;
      }
    }
    add(std::to_string(frames[i]));
    ++i;
  }
  return text;
}

bool parseChunk(const std::string &text, Chunk &chunk, std::string &error) {
  const std::size_t slash = text.find('/');
  int index = 0, count = 0;
  // No sign is allowed, and "1/2/3" fails because "2/3" is not all digits.
  if (slash == std::string::npos || !parseNumber(text.substr(0, slash), false, index) ||
      !parseNumber(text.substr(slash + 1), false, count)) {
    error = "expected K/N, the K-th of N chunks (K from 1), got \"" + text + "\"";
    return false;
  }
  if (count < 1 || static_cast<std::size_t>(count) > kMaxFrames || index < 1 || index > count) {
    error =
        "\"" + text + "\": K must be from 1 to N, and N from 1 to " + std::to_string(kMaxFrames);
    return false;
  }
  chunk.index = index;
  chunk.count = count;
  return true;
}

std::vector<int> chunkOf(const std::vector<int> &frames, const Chunk &chunk) {
  // A count of zero or less means no division: the whole list is returned.
  if (chunk.count <= 0)
    return frames;
  const std::size_t n = frames.size(), count = static_cast<std::size_t>(chunk.count);
  // Needs an index from 1 to count, as parseChunk ensures; 0 would wrap around to a huge value.
  const std::size_t k = static_cast<std::size_t>(chunk.index) - 1;
  // The first `longer` chunks take one extra frame. Ten frames in 3 chunks give base 3 and longer
  // 1: the chunks begin at 0, 4 and 7 with 4, 3 and 3 frames. With more chunks than frames, the
  // later ones are empty.
  const std::size_t base = n / count, longer = n % count;
  const std::size_t begin = k * base + std::min(k, longer);
  const std::size_t length = base + (k < longer ? 1 : 0);
  return std::vector<int>(frames.begin() + static_cast<std::ptrdiff_t>(begin),
                          frames.begin() + static_cast<std::ptrdiff_t>(begin + length));
}

} // namespace sequence
