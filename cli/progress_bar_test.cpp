// SPDX-License-Identifier: Apache-2.0
#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the exact bytes a progress bar writes, with a temporary file as its stream and a helper
// that rebuilds the expected line for a percentage. A zero delay lets the first update draw and an
// hour keeps the bar hidden, so no test has to sleep. Whole outputs are compared, so an extra
// redraw fails as surely as a missing one.
std::string bar(int percent) {
  const int filled = percent * 40 / 100;
  char text[80];
  std::snprintf(text, sizeof text, "\rrendering [%s%s] %3d%%", std::string(filled, '#').c_str(),
                std::string(40 - filled, '.').c_str(), percent);
  return text;
}

TEST(ProgressBar, DrawsAfterTheDelayOnlyWhenEnabledAndThePercentageChanges) {
  using Updates = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    const char *name;
    bool enabled;
    std::chrono::milliseconds delay;
    Updates updates;
    std::string expected;
  };
  const std::chrono::milliseconds none(0), hour(3600 * 1000);
  // In the redraw case 1 of 200 is still 0%, so five updates give four drawings, and 101 of 200
  // rounds down to 50%.
  const Case cases[] = {
      {"disabled", false, none, {{0, 10}, {10, 10}}, ""},
      {"short work: done before the delay", true, hour, {{0, 10}, {10, 10}}, ""},
      {"redraws on change, ends the line",
       true,
       none,
       {{0, 200}, {1, 200}, {2, 200}, {101, 200}, {200, 200}},
       bar(0) + bar(1) + bar(50) + bar(100) + "\n"},
      {"done beyond total is 100%", true, none, {{7, 5}}, bar(100) + "\n"},
      {"nothing to do draws nothing", true, none, {{0, 0}}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    cli::ProgressBar progress(stream, c.enabled, c.delay);
    for (const auto &[done, total] : c.updates)
      progress.update(done, total);
    progress.finish();
    progress.finish(); // a second finish adds nothing
    // A stream open for both needs repositioning between writing and reading.
    std::rewind(stream);
    std::string written;
    // An int holds EOF apart from every byte value.
    for (int ch; (ch = std::fgetc(stream)) != EOF;)
      written += static_cast<char>(ch);
    std::fclose(stream);
    EXPECT_EQ(written, c.expected);
  }
}

TEST(ProgressBar, ANoteFollowsThePercentageAndAShorterOneClearsTheLonger) {
  std::FILE *stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  cli::ProgressBar progress(stream, true, std::chrono::milliseconds(0));
  progress.update(1, 4, "frame 1001, 0:30 left");
  progress.update(1, 4, "frame 1001, 0:30 left"); // nothing changed: no redraw
  progress.update(2, 4, "frame 1002, 0:09 left");
  progress.update(2, 4, "frame 7, 0:05 left"); // same percentage, new note
  progress.update(4, 4, "frame 8, 0:00 left");
  progress.finish();
  std::rewind(stream);
  std::string written;
  for (int ch; (ch = std::fgetc(stream)) != EOF;)
    written += static_cast<char>(ch);
  std::fclose(stream);
  // The note for frame 7 has 18 characters against 21 before it, hence its three trailing spaces;
  // the last note is also 18 long and needs none.
  EXPECT_EQ(written, bar(25) + " frame 1001, 0:30 left" + bar(50) + " frame 1002, 0:09 left" +
                         bar(50) + " frame 7, 0:05 left   " + bar(100) + " frame 8, 0:00 left" +
                         "\n");
}

} // namespace
