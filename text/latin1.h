// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace text {

/// Text between UTF-8, in which the tools keep every string, and ISO 8859-1 (Latin-1), which some
/// file formats' text fields hold (PNG's tEXt and zTXt chunks and its keywords).

/// `latin1` as UTF-8: each byte is the code point of its value.
std::string utf8FromLatin1(const std::string &latin1);

/// `utf8` as Latin-1 into `latin1`: true when it is valid UTF-8 whose code points are all below
/// 256; otherwise false, and `latin1` is left unspecified.
bool latin1FromUtf8(const std::string &utf8, std::string &latin1);

/// Whether `text` is valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isUtf8(const std::string &text);

} // namespace text
