// SPDX-License-Identifier: Apache-2.0
#include "text/decimal_number.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

namespace text {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isDecimalLiteral(const std::string &s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i]))
    ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i]))
      ++i, ++digits;
  }
  if (digits == 0)
    return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i]))
      ++i, ++expDigits;
    if (expDigits == 0)
      return false;
  }
  return i == s.size();
}

bool equalsIgnoreCase(const std::string &a, std::size_t from, const char *b) {
  std::size_t i = from, k = 0;
  for (; i < a.size() && b[k] != '\0'; ++i, ++k) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != b[k])
      return false;
  }
  return i == a.size() && b[k] == '\0';
}

/// The power of ten of a decimal literal's leading digit (a non-zero literal of isDecimalLiteral's
/// form, without sign); the exponent is clamped, which keeps the sign of the result right.
long decimalOrder(const char *p, const char *last) {
  long order = -1;
  bool seen = false, fraction = false;
  for (; p != last && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      fraction = true;
    } else if (!seen && *p == '0') {
      if (fraction)
        --order;
    } else if (!seen) {
      seen = true;
      if (!fraction)
        order = 0;
    } else if (!fraction) {
      ++order;
    }
  }
  long exponent = 0;
  if (p != last) {
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
      ++p;
    for (; p != last; ++p)
      exponent = std::min(exponent * 10 + (*p - '0'), 1000000L);
    if (negative)
      exponent = -exponent;
  }
  return order + exponent;
}

} // namespace

NumberStatus parseDecimal(const std::string &text, double &out) {
  const std::size_t body = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (equalsIgnoreCase(text, body, "nan") || equalsIgnoreCase(text, body, "inf") ||
      equalsIgnoreCase(text, body, "infinity"))
    return NumberStatus::NotFinite;
  if (!isDecimalLiteral(text))
    return NumberStatus::Malformed;
  // from_chars takes no '+' and ignores the locale.
  const char *first = text.data() + (text[0] == '+' ? 1 : 0);
  const char *last = text.data() + text.size();
  double value = 0.0;
  const std::from_chars_result result =
      std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the largest double is not finite; closer to 0 than the smallest reads as 0, as strtod
    // does. Which of the two it is follows from the literal's decimal order of magnitude.
    if (decimalOrder(text.data() + body, last) >= 0)
      return NumberStatus::NotFinite;
    out = text[0] == '-' ? -0.0 : 0.0;
    return NumberStatus::Ok;
  }
  if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value))
    return NumberStatus::NotFinite;
  out = value;
  return NumberStatus::Ok;
}

NumberStatus parseFloatDecimal(const std::string &text, double &out) {
  double value = 0.0;
  const NumberStatus status = parseDecimal(text, value);
  if (status != NumberStatus::Ok)
    return status;
  if (std::fabs(value) > static_cast<double>(FLT_MAX))
    return NumberStatus::BeyondFloat;
  out = value;
  return NumberStatus::Ok;
}

std::string formatDecimal(double value) {
  char text[64];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

} // namespace text
