// SPDX-License-Identifier: Apache-2.0
#include "sequence/sequence_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sequence::LogFormat;
using sequence::SequenceLog;

/// A log's lines, written by one run of the same events in `format`.
std::vector<std::string> logOf(LogFormat format, bool progress) {
  std::vector<std::string> lines;
  // The sink appends to `lines` by reference, so `lines` is declared before the log that writes
  // into it.
  SequenceLog log("radialwarp-render", format, progress,
                  [&lines](const std::string &line) { lines.push_back(line); });
  // The quotes in the output path make the JSON lines need escaping, while the text lines must
  // show them as they are. Four frames as chunk 2 of 4 out of 16 listed keeps the chunk's count
  // and the whole list's count apart.
  log.started({1001, 1002, 1003, 1004}, "/out/un\"distorted\".####.exr", sequence::Chunk{2, 4}, 16);
  log.frameDone(1001, 0.214, 1, 4, 7.2);
  const int frame = 1002;
  // The message holds a line break, which must not split the entry in two. The frame goes in by
  // pointer, so the next error can leave it out.
  log.error("--texture: /p/plate.1002.exr: cannot open: No such file\nor directory", &frame);
  log.error("2 of 4 frames failed: 1002, 1004");
  log.finished(2, 4, "/out/un\"distorted\".####.exr", 3.5, {1002, 1004});
  return lines;
}

TEST(SequenceLog, TextLinesSayWhatIsToBeDoneEachFrameAndWhatWasDone) {
  const std::string out = "/out/un\"distorted\".####.exr";
  // Text rounds for the reader: 0.214 s becomes 0.21, and 7.2 s left becomes 0:07. The line break
  // in the error comes out as a backslash and an n.
  const std::vector<std::string> expected = {
      "radialwarp-render: rendering 4 frames (1001-1004) into " + out + ", chunk 2/4 of 16 frames",
      "radialwarp-render: frame 1001 done in 0.21 s (1/4, 0:07 left)",
      std::string("radialwarp-render: frame 1002: --texture: /p/plate.1002.exr: cannot open: ") +
          "No such file\\nor directory",
      "radialwarp-render: 2 of 4 frames failed: 1002, 1004",
      "radialwarp-render: 2 of 4 frames written into " + out + " in 3.50 s; failed: 1002, 1004",
  };
  EXPECT_EQ(logOf(LogFormat::Text, true), expected);
}

TEST(SequenceLog, JsonIsOneObjectPerLine) {
  // In these raw strings \" and \n are two characters each, just as the JSON must hold them.
  // Seconds keep three decimals here, so 3.5 is written as 3.500.
  const std::vector<std::string> expected = {
      R"({"event":"start","frames":"1001-1004","count":4,"output":"/out/un\"distorted\".####.exr","chunk":"2/4","listed":16})",
      R"({"event":"frame","frame":1001,"seconds":0.214,"done":1,"total":4,"left":7.2})",
      R"({"event":"error","frame":1002,"message":"--texture: /p/plate.1002.exr: cannot open: No such file\nor directory"})",
      R"({"event":"error","message":"2 of 4 frames failed: 1002, 1004"})",
      R"({"event":"end","written":2,"total":4,"output":"/out/un\"distorted\".####.exr","seconds":3.500,"failed":[1002,1004]})",
  };
  EXPECT_EQ(logOf(LogFormat::Json, true), expected);
}

TEST(SequenceLog, WithoutProgressOnlyErrorsAreWritten) {
  for (const LogFormat format : {LogFormat::Text, LogFormat::Json}) {
    const std::vector<std::string> lines = logOf(format, false);
    // ASSERT rather than EXPECT: with fewer lines the indexing below would run past the end.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("plate.1002.exr"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("2 of 4 frames failed"), std::string::npos) << lines[1];
  }
}

TEST(SequenceLog, TimeLeftAtTheSamePaceAndAsAClock) {
  // Two frames in 10 s is 5 s each, so the 8 still to do take 40 s.
  EXPECT_DOUBLE_EQ(sequence::secondsLeft(10.0, 2, 10), 40.0);
  // With no frame done there is no pace to go by, and the answer is 0 rather than a division by
  // zero.
  EXPECT_DOUBLE_EQ(sequence::secondsLeft(10.0, 0, 10), 0.0);
  EXPECT_DOUBLE_EQ(sequence::secondsLeft(10.0, 10, 10), 0.0);
  // Seconds are rounded before they are split, so 59.5 gives 1:00 and not 0:60. Hours appear only
  // once there are some and do not wrap at a day, and a negative time shows as 0:00.
  const std::pair<double, const char *> clocks[] = {
      {0.0, "0:00"},       {6.6, "0:07"},  {6.2, "0:06"},
      {59.5, "1:00"},      {61.0, "1:01"}, {3599.0, "59:59"},
      {3723.0, "1:02:03"}, {-4.0, "0:00"}, {360000.0, "100:00:00"}};
  for (const auto &[seconds, text] : clocks)
    EXPECT_EQ(sequence::clockTime(seconds), text) << seconds;
}

TEST(SequenceLog, JsonStringsEscapeQuotesBackslashesControlCharactersAndBadUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c\td\ne\x01\x7f", R"("a\"b\\c\td\ne\u0001\u007f")"},
      {"plate.\xc3\xa9t\xc3\xa9.exr", "\"plate.\xc3\xa9t\xc3\xa9.exr\""},     // UTF-8 kept
      {"\xe2\x82\xac \xf0\x9f\x8e\xac", "\"\xe2\x82\xac \xf0\x9f\x8e\xac\""}, // 3 and 4 bytes
      {"plate.\xe9t\xe9.exr", R"("plate.\ufffdt\ufffd.exr")"},                // Latin-1 bytes
      {"\xc3", R"("\ufffd")"},                                                // cut short
      {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", R"("\ufffd\ufffd \ufffd\ufffd\ufffd )"
                                                 R"(\ufffd\ufffd\ufffd\ufffd")"}, // never valid
  };
  for (const auto &[text, json] : cases)
    EXPECT_EQ(sequence::jsonString(text), json) << text;
}

} // namespace
