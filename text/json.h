// SPDX-License-Identifier: Apache-2.0
#pragma once

// JSON strings, for the preview's page and its answers.

#include <string>

namespace text {

/// `text` as a JSON string, in double quotes: '"' and '\' escaped, control characters as \u00XX,
/// and '<' as \u003c, so that the string is safe inside an HTML page's script too ("</script>"
/// cannot end it). Other bytes (UTF-8) are left as they are.
std::string jsonString(const std::string &text);

} // namespace text
