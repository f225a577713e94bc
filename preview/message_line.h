// SPDX-License-Identifier: Apache-2.0
#pragma once

// Messages for HTTP clients as one line of valid UTF-8.

#include <string>

namespace preview {

/// `text` as one line of valid UTF-8, for a message an HTTP client shows or logs: well-formed
/// UTF-8 sequences are kept, and every other byte (a control character, NUL, a byte that starts
/// or continues no well-formed sequence, an overlong form such as "\xC0\xAE", a surrogate) is
/// written as the four characters \xHH; a backslash stays as it is.
std::string messageLine(const std::string &text);

} // namespace preview
