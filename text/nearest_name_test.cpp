// SPDX-License-Identifier: Apache-2.0
#include "text/nearest_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(NearestName, NamesTheClosestKnownNameWithinAThirdOfItsLength) {
  const std::vector<std::string> options = {"--first-order",  "--second-order", "--fill",
                                            "--fill-texture", "--filter",       "-o"};
  const struct {
    const char *given;
    const char *nearest;
  } cases[] = {
      {"--first_order", "--first-order"},  // one replaced
      {"--firstorder", "--first-order"},   // one deleted
      {"--frist-order", "--first-order"},  // two neighbours swapped: one edit
      {"--FIRST-ORDER", "--first-order"},  // letter case ignored
      {"--secnd-ordre", "--second-order"}, // two edits in fourteen
      {"--fil", "--fill"},                 // nearer than --filter
      {"--fillter", "--filter"},
      {"--fill-textures", "--fill-texture"},
      {"-p", "-o"},    // short names: one edit
      {"--bogus", ""}, // nothing near
      {"--order", ""}, // too many edits for its length
      {"--fill", ""},  // a known name is no misspelling
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(text::nearestName(c.given, options), c.nearest) << c.given;
  // A swap of neighbours is one edit, where a word of four letters allows one.
  EXPECT_EQ(text::nearestName("hlaf", {"8", "16", "half", "float"}), "half");
  EXPECT_EQ(text::nearestName("hxlf", {"8", "16", "half", "float"}), "half");
  EXPECT_EQ(text::nearestName("hxlx", {"8", "16", "half", "float"}), "");
  // A tie goes to the earlier name.
  EXPECT_EQ(text::nearestName("of", {"on", "off"}), "on");
  EXPECT_EQ(text::nearestName(std::string(100, 'a'), {std::string(99, 'a')}), "");
  EXPECT_EQ(text::didYouMean("nearst", {"nearest", "bilinear"}, "\""),
            " (did you mean \"nearest\"?)");
  EXPECT_EQ(text::didYouMean("cubic", {"nearest", "bilinear"}, "\""), "");
}
