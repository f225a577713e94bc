// SPDX-License-Identifier: Apache-2.0
#pragma once

// The nearest known name to a misspelt one, for "did you mean" hints.

#include <string>
#include <vector>

namespace text {

/// The name among `known` that `given` most likely misspells, for a "did you mean" hint: the one
/// at the fewest edits (a character inserted, deleted, replaced, or two neighbours swapped; letter
/// case ignored), when that is at most a third of the longer name's length (at least 1). Ties
/// go to the earlier name. Empty when no name is that close, or when `given` is itself known.
std::string nearestName(const std::string &given, const std::vector<std::string> &known);

/// " (did you mean X?)" for the nearest name, with X in `quote` on both sides; empty without one.
std::string didYouMean(const std::string &given, const std::vector<std::string> &known,
                       const std::string &quote = "");

} // namespace text
