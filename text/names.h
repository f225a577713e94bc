// SPDX-License-Identifier: Apache-2.0
#pragma once

// Names of closed sets (an enum's values): read and listed in one way.

#include <cstddef>
#include <string>
#include <vector>

namespace text {

/// The words of a closed set (an enum's values, each named by a function beside the enum), read
/// and listed in one way.

/// The names of `values`, in their order.
template <class Value, std::size_t N>
std::vector<std::string> namesOf(const Value (&values)[N], const char *(*name)(Value)) {
  std::vector<std::string> names;
  for (const Value value : values)
    names.emplace_back(name(value));
  return names;
}

/// Sets `out` to the value of `values` named `text`; false when none is.
template <class Value, std::size_t N>
bool fromName(const std::string &text, const Value (&values)[N], const char *(*name)(Value),
              Value &out) {
  for (const Value value : values)
    if (text == name(value)) {
      out = value;
      return true;
    }
  return false;
}

/// "\"a\", \"b\" or \"c\"": the names as a message lists them.
std::string listed(const std::vector<std::string> &names);

} // namespace text
