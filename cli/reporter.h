// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one reporter of radialwarp-render's messages: errors and warnings as single lines on standard
// error.

#include <string>

namespace cli {

/// The one way radialwarp-render's messages reach the user: errors, warnings and a sequence's
/// failed frames, each "radialwarp-render: MESSAGE" as one line on standard error.

/// Writes "radialwarp-render: `message`" as one line on standard error, whatever the message
/// holds: its control characters (a newline or a raw byte in a file's name) are written as
/// escapes (see text::escaped). Safe from any thread, and reaches the terminal also while
/// standard error is quieted (QuietStandardError).
void report(const std::string &message);

/// report(`message`); returns 1, the exit status of a failure.
int failure(const std::string &message);

/// report(`message`) when `status` is not 0; returns `status`.
int reported(int status, const std::string &message);

} // namespace cli
