// SPDX-License-Identifier: Apache-2.0
#pragma once

// The end of an HTTP request's head, found within bounds.

#include <cstddef>
#include <string>

namespace preview {

/// Finds where the head of an HTTP request (its request line and header lines, up to the blank
/// line) ends in the bytes a connection has sent so far, within bounds, so that the server holds
/// no more of a request head than it can answer and a client cannot grow it without end. Lines
/// end at '\n', as the server library reads them; the head ends at the first line after the
/// request line that is exactly "\r\n".
class RequestHead {
public:
  /// The longest request line, its line end included: the server library's own bound (a longer
  /// one is answered 414).
  static constexpr std::size_t kMaxRequestLine = 8192;
  /// The most header lines, and header bytes (their line ends and the blank line included), a
  /// request may have (beyond either it is answered 431). A browser sends about 20 lines and
  /// 1 to 2 KiB.
  static constexpr std::size_t kMaxHeaderLines = 100;
  static constexpr std::size_t kMaxHeaderBytes = 16384;

  enum class State {
    Incomplete,   ///< the head has not ended yet, and is within the bounds so far
    Complete,     ///< end() is the offset just past its blank line
    LineTooLong,  ///< the request line is longer than kMaxRequestLine
    TooManyLines, ///< more than kMaxHeaderLines header lines
    TooManyBytes, ///< more than kMaxHeaderBytes bytes of header lines
  };

  /// Scans `bytes`, the connection's bytes from the request's first byte on (the same string,
  /// grown since the last call: what was scanned is not scanned again). Once the state is not
  /// Incomplete it stays as it is.
  State scan(const std::string &bytes);

  /// The offset just past the head, once Complete.
  std::size_t end() const { return end_; }

  /// A message, one line, for a state other than Incomplete and Complete.
  static std::string refusal(State state);

private:
  State state_ = State::Incomplete;
  std::size_t scanned_ = 0;        ///< bytes of the string scanned
  std::size_t lineStart_ = 0;      ///< where the line being scanned starts
  std::size_t lines_ = 0;          ///< lines ended, the request line included
  std::size_t requestLineEnd_ = 0; ///< where the header lines start
  std::size_t end_ = 0;
};

} // namespace preview
