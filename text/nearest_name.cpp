// SPDX-License-Identifier: Apache-2.0
#include "text/nearest_name.h"

#include <algorithm>
#include <cctype>

namespace text {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

/// The optimal string alignment distance: edits of single characters and swaps of neighbours,
/// each substring edited once.
std::size_t editDistance(const std::string &a, const std::string &b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

} // namespace

std::string nearestName(const std::string &given, const std::vector<std::string> &known) {
  // Long inputs (a file name given where a word belongs) are no misspelling of a short name.
  constexpr std::size_t kLongest = 64;
  if (given.size() > kLongest || std::find(known.begin(), known.end(), given) != known.end())
    return {};
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string &name : known) {
    const std::size_t distance = editDistance(given, name);
    const std::size_t allowed = std::max<std::size_t>(1, std::max(given.size(), name.size()) / 3);
    if (distance <= allowed && (best.empty() || distance < bestDistance)) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

std::string didYouMean(const std::string &given, const std::vector<std::string> &known,
                       const std::string &quote) {
  const std::string nearest = nearestName(given, known);
  return nearest.empty() ? std::string() : " (did you mean " + quote + nearest + quote + "?)";
}

} // namespace text
