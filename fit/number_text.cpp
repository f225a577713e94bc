// SPDX-License-Identifier: Apache-2.0
#include "fit/number_text.h"

#include <cstdio>

namespace fit {

std::string formatFloat(float value) {
  // A zero prints as 0, whatever its sign.
  return formatNumber(value == 0 ? 0.0 : value, 9);
}

std::string formatNumber(double value, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

} // namespace fit
