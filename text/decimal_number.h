// SPDX-License-Identifier: Apache-2.0
#pragma once

// Decimal numbers: the one reader of decimal text for scenes, options and pair files, and the
// printer that gives them back.

#include <string>

namespace text {

enum class NumberStatus {
  Ok,
  Malformed,   ///< not a decimal literal
  NotFinite,   ///< nan, inf, or a literal beyond the range of a double
  BeyondFloat, ///< finite, but of a magnitude beyond the largest float
};

/// Parses a decimal literal in the C locale's syntax, whatever the process locale: [+-] digits
/// [. digits] [e [+-] digits], at least one digit before the exponent, the whole string (no
/// spaces, hex, inf or nan). Sets `out` only for Ok.
NumberStatus parseDecimal(const std::string &text, double &out);

/// As parseDecimal, and the value must fit a float (magnitude at most FLT_MAX; values closer to 0
/// than the smallest float are fine and round as the float conversion does).
NumberStatus parseFloatDecimal(const std::string &text, double &out);

/// The shortest decimal text that parseDecimal reads back as exactly `value` (finite values).
std::string formatDecimal(double value);

} // namespace text
