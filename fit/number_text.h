// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace fit {

enum class NumberStatus { Ok, NotANumber, NotFinite, OutOfRange };

/// Reads a whole string as a decimal number in the C locale's syntax (`1.5`, `-2e-3`, `+.5`),
/// whatever the process locale is. NotFinite for nan and inf, OutOfRange beyond a double.
NumberStatus parseDecimal(const std::string &text, double &out);

/// Prints a float so that reading it back gives the same float ("%.9g").
std::string formatFloat(float value);

/// "%.<digits>g".
std::string formatNumber(double value, int digits = 6);

} // namespace fit
