// SPDX-License-Identifier: Apache-2.0
#pragma once

// How the fitting tools print numbers.

#include <string>

namespace fit {

// Numbers are read by text::parseDecimal (text/decimal_number.h), the one reader of decimal
// text; this is how the fitting tools print them.

/// Prints a float so that reading it back gives the same float ("%.9g").
std::string formatFloat(float value);

/// "%.<digits>g".
std::string formatNumber(double value, int digits = 6);

} // namespace fit
