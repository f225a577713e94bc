// SPDX-License-Identifier: Apache-2.0
#pragma once

// What an errno value means, as the tools' messages say it.

#include <string>

namespace text {

/// What an errno value means, as messages say it ("No such file or directory"): the system's own
/// description, the same on every thread.
std::string describeErrno(int code);

} // namespace text
