// SPDX-License-Identifier: Apache-2.0
#pragma once

// Quoting for the tools' one-line messages: control characters escaped.

#include <string>

namespace text {

/// Text quoted in the tools' messages, which are one line each: control characters written as
/// the escapes a C string would use (\n, \r, \t, and \xHH for the others and DEL), so that a file
/// name holding a newline or a raw byte cannot break a message or hide in it.

/// `text` with its control characters as escapes; other bytes as they are.
std::string escaped(const std::string &text);

/// escaped(`text`) in double quotes.
std::string quoted(const std::string &text);

} // namespace text
