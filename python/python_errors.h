// SPDX-License-Identifier: Apache-2.0
#pragma once

// How the module's calls fail: a Python exception carrying the commands' one-line message, its
// class chosen by what went wrong.

#include <string>

namespace python {

enum class ErrorKind {
  Argument, ///< a bad argument or value (ValueError), as the commands' usage errors
  File,     ///< a file that cannot be read or written (OSError)
  Host,     ///< the module or the host failed (RuntimeError)
};

/// Raises the Python exception of `kind` with `message` (already one line).
[[noreturn]] void raise(ErrorKind kind, const std::string &message);

} // namespace python
