// SPDX-License-Identifier: Apache-2.0
#pragma once

// The error a fit throws when its input cannot give one.

#include <stdexcept>
#include <string>

namespace fit {

/// A fit that cannot be made from its input. `line()` is the input line the message is about, or
/// 0 when it is about the input as a whole; the message itself names no file or line.
class FitError : public std::runtime_error {
public:
  explicit FitError(const std::string &message, int line = 0)
      : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }

private:
  int line_;
};

} // namespace fit
