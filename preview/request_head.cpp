// SPDX-License-Identifier: Apache-2.0
#include "preview/request_head.h"

namespace preview {

// Walks the received bytes line by line, keeping its position between calls, until the head ends
// or breaks a bound. Each call must pass the same string, only grown, since the stored offsets
// point into it.
RequestHead::State RequestHead::scan(const std::string &bytes) {
  while (state_ == State::Incomplete && scanned_ < bytes.size()) {
    const std::size_t newline = bytes.find('\n', scanned_);
    // Without a newline the whole unfinished line is taken as scanned, so it counts toward the
    // bounds at once.
    const std::size_t stop = newline == std::string::npos ? bytes.size() : newline + 1;
    scanned_ = stop;
    // Bounds on what has arrived so far, whether or not its line has ended.
    if (lines_ == 0) {
      if (stop - lineStart_ > kMaxRequestLine)
        state_ = State::LineTooLong;
    } else if (stop - requestLineEnd_ > kMaxHeaderBytes) {
      state_ = State::TooManyBytes;
    }
    if (state_ != State::Incomplete || newline == std::string::npos)
      break;
    // The length includes the '\n', so two bytes starting with '\r' are exactly "\r\n".
    const bool blank = stop - lineStart_ == 2 && bytes[lineStart_] == '\r';
    if (lines_ > 0 && blank) {
      state_ = State::Complete;
      end_ = stop;
      break;
    }
    // `lines_` counts the request line but not yet this one, so the 100th header line sees 100 and
    // passes, and the 101st sees 101.
    if (lines_ > kMaxHeaderLines) {
      state_ = State::TooManyLines;
      break;
    }
    if (lines_ == 0)
      requestLineEnd_ = stop;
    ++lines_;
    lineStart_ = stop;
  }
  return state_;
}

std::string RequestHead::refusal(State state) {
  switch (state) {
  case State::LineTooLong:
    return "request: its request line is longer than " + std::to_string(kMaxRequestLine) + " bytes";
  case State::TooManyLines:
    return "request: more than " + std::to_string(kMaxHeaderLines) + " header lines";
  case State::TooManyBytes:
    return "request: its header lines are more than " + std::to_string(kMaxHeaderBytes) + " bytes";
  case State::Incomplete:
  case State::Complete:
    break;
  }
  return {};
}

} // namespace preview
