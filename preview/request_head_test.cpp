// SPDX-License-Identifier: Apache-2.0
#include "preview/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace preview {
namespace {

using State = RequestHead::State;

/// The state after scanning `bytes` as they would arrive: `step` bytes at a time.
State scanned(const std::string &bytes, std::size_t step, std::size_t *end = nullptr) {
  // Feeds request heads to RequestHead in pieces of chosen sizes and checks the final state and
  // end offset. scanned() plays the connection, growing one string between calls, and lines()
  // builds header blocks of an exact size. The table sets inputs that just meet a bound beside
  // ones that just pass it.
  RequestHead head;
  std::string arrived;
  State state = State::Incomplete;
  // Feeding stops as soon as the state is decided. append() cuts the last piece short at the end
  // of `bytes`, so the size need not be a multiple of `step`.
  for (std::size_t at = 0; at < bytes.size() && state == State::Incomplete; at += step) {
    arrived.append(bytes, at, step);
    state = head.scan(arrived);
  }
  if (end != nullptr)
    *end = head.end();
  return state;
}

// `length` is the whole line, its "X: " and "\r\n" included. Those take 5 bytes, so it must be at
// least 5 or the unsigned subtraction wraps; a length of 6 gives "X: v\r\n".
std::string lines(std::size_t count, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += "X: " + std::string(length - 5, 'v') + "\r\n";
  return text;
}

TEST(RequestHead, EndsAtTheBlankLineWithinItsBounds) {
  const std::string line = "GET /render.png?size=8x8 HTTP/1.1\r\n";
  // The 16 bytes taken off are "GET /" (5) and " HTTP/1.1\r\n" (11).
  const std::string longLine = "GET /" + std::string(RequestHead::kMaxRequestLine - 16, 'a') +
                               " HTTP/1.1\r\n"; // exactly the longest
  ASSERT_EQ(longLine.size(), RequestHead::kMaxRequestLine);
  struct Case {
    const char *name;
    std::string bytes;
    State state;
  };
  const std::vector<Case> cases = {
      {"a head", line + "Host: a:1\r\n\r\n", State::Complete},
      {"no header lines", line + "\r\n", State::Complete},
      {"no blank line yet", line + "Host: a:1\r\n", State::Incomplete},
      {"a bare line feed is no blank line", line + "Host: a:1\n\n", State::Incomplete},
      {"the longest request line", longLine + "\r\n", State::Complete},
      {"a longer one", "GET /a" + longLine + "\r\n", State::LineTooLong},
      {"a longer one, not ended", std::string(RequestHead::kMaxRequestLine + 1, 'G'),
       State::LineTooLong},
      {"the most header lines", line + lines(RequestHead::kMaxHeaderLines, 10) + "\r\n",
       State::Complete},
      {"one more", line + lines(RequestHead::kMaxHeaderLines + 1, 10) + "\r\n",
       State::TooManyLines},
      // 8 lines of 2047 bytes, one of 6 or 7 and the blank line: 16384 bytes, or one more.
      {"the most header bytes, the blank line included",
       line + lines(8, 2047) + lines(1, 6) + "\r\n", State::Complete},
      {"one byte more", line + lines(8, 2047) + lines(1, 7) + "\r\n", State::TooManyBytes},
      {"one line that never ends", line + std::string(RequestHead::kMaxHeaderBytes + 1, 'x'),
       State::TooManyBytes},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, and in pieces that split every line end.
    for (const std::size_t step : {c.bytes.size(), std::size_t{1}, std::size_t{7}}) {
      // Every step size must give the same result, as the way the bytes were split may not matter.
      std::size_t end = 0;
      EXPECT_EQ(scanned(c.bytes, step, &end), c.state) << step;
      // The end offset has a meaning only for a complete head, and here the head is the whole
      // input.
      if (c.state == State::Complete) {
        EXPECT_EQ(end, c.bytes.size()) << step;
      }
    }
  }
  // What follows the head (a pipelined request) is not its.
  std::size_t end = 0;
  // A step of 1000 delivers both requests in one scan. The end must be 37, the 35-byte request
  // line and the blank line, although 74 bytes arrived.
  EXPECT_EQ(scanned(line + "\r\n" + line + "\r\n", 1000, &end), State::Complete);
  EXPECT_EQ(end, line.size() + 2);
  EXPECT_EQ(RequestHead::refusal(State::TooManyLines), "request: more than 100 header lines");
}

} // namespace
} // namespace preview
