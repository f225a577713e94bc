// SPDX-License-Identifier: Apache-2.0
#include "fit/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace fit {

NumberStatus parseDecimal(const std::string &text, double &out) {
  const char *first = text.data();
  const char *last = text.data() + text.size();
  // from_chars takes no '+'; a sign after it is no number.
  if (last - first > 1 && *first == '+' && first[1] != '-')
    ++first;
  double value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (end != last || first == last || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return NumberStatus::NotANumber;
  if (ec == std::errc::result_out_of_range)
    return NumberStatus::OutOfRange;
  if (!std::isfinite(value))
    return NumberStatus::NotFinite;
  out = value;
  return NumberStatus::Ok;
}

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
