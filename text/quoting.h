// SPDX-License-Identifier: Apache-2.0
#pragma once

// Quoting for the tools' one-line messages: control characters escaped.

#include <string>

namespace text {

/// Text quoted in the tools' messages, which are one line each: control characters written as
/// the escapes a C string would use (\n, \r, \t, and \xHH for the others and DEL), so that a file
/// name holding a newline or a raw byte cannot break a message or hide in it; and shortened, so
/// that no input (an 8 MB path in a scene, say) makes a message longer than a few kilobytes.

/// `text` with every run of more than 256 bytes without a space (a path, a value) cut to its
/// first 160 and last 64 bytes, and the whole to its first 3072 and last 512 bytes when it is
/// longer than 4 KiB, each cut marked "...[N bytes left out]..."; never inside a UTF-8 sequence.
std::string shortened(const std::string &text);

/// shortened(`text`) with its control characters as escapes; other bytes as they are.
std::string escaped(const std::string &text);

/// escaped(`text`) in double quotes.
std::string quoted(const std::string &text);

/// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character: for reading
/// escapes back (\xHH in scene files, %HH in the preview's queries).
int hexDigit(char c);

} // namespace text
