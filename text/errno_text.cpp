// SPDX-License-Identifier: Apache-2.0
#include "text/errno_text.h"

#include <system_error>

namespace text {

std::string describeErrno(int code) { return std::generic_category().message(code); }

} // namespace text
