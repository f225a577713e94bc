// SPDX-License-Identifier: Apache-2.0
#include "sequence/frame_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace {

using sequence::Chunk;

// Tables of inputs drive the frame-list parser, the short-form writer and the chunk splitter, and
// most checks print the input so that a failing row can be found. The parser is tested for the
// exact frames it gives and for the reason it refuses a text. The writer's text is compared with
// the expected form, then parsed again to give the same frames. Chunks are taken in index order
// and joined, which must rebuild the list they came from.
TEST(FrameList, RangesStepsAndListsInTheOrderGiven) {
  struct Case {
    const char *text;
    std::vector<int> frames;
  };
  // A minus where a number starts is its sign, and the one after a number is the range's dash, so
  // "-3-1" is -3 to 1. A last frame that the step misses is left out: 1-9x3 stops at 7, as 10 is
  // past 9.
  const Case cases[] = {
      {"1001-1004", {1001, 1002, 1003, 1004}},
      {"1-10x3", {1, 4, 7, 10}},
      {"1-10:3", {1, 4, 7, 10}},
      {"1-9x3", {1, 4, 7}},
      {"5", {5}},
      {"0", {0}},
      {"7,3,20-22", {7, 3, 20, 21, 22}},
      {"1001,1005,1010", {1001, 1005, 1010}},
      {"999999999", {999999999}},
      {"4-4x5", {4}},
      // Negative frames, as some shows number their handles.
      {"-5", {-5}},
      {"-3-1", {-3, -2, -1, 0, 1}},
      {"-10--6x2", {-10, -8, -6}},
      {"-6--4:1,-999999999", {-6, -5, -4, -999999999}},
  };
  for (const Case &c : cases) {
    std::vector<int> frames;
    std::string error;
    EXPECT_TRUE(sequence::parseFrameList(c.text, frames, error)) << c.text << ": " << error;
    EXPECT_EQ(frames, c.frames) << c.text;
  }
}

TEST(FrameList, RefusesMalformedListsSayingWhy) {
  struct Case {
    const char *text;
    const char *error; // a part of the message
  };
  // Two rows sit one past a limit: 1000000000 is one above the largest frame number, and 0-1000000
  // holds 1000001 frames, both ends counted. A signed step ("1-5:-1") is malformed, while x0 is
  // read as a number and refused for its value.
  const Case cases[] = {
      {"", "expected frames as FIRST-LAST"},
      {"1-", "expected frames"},
      {"-", "expected frames"},
      {"1--", "expected frames"},
      {"1-5x", "expected frames"},
      {"1-5:-1", "expected frames"},
      {"1-5x2:2", "expected frames"},
      {"1x2", "expected frames"},
      {"1,,2", "expected frames"},
      {"1000000000", "from -999999999 to 999999999"},
      {"--5", "expected frames"},
      {"5-1", "\"5-1\": the first frame comes after the last"},
      {"-1--5", "the first frame comes after the last"},
      {"1-5x0", "the step must be at least 1"},
      {"1-3,3", "frame 3 is listed twice"},
      {"-2-2,-2", "frame -2 is listed twice"},
      {"0-1000000", "more than 1000000 frames"},
  };
  for (const Case &c : cases) {
    // The list starts with a frame in it, so the last check shows that a refused text leaves the
    // caller's list alone, even where good frames came before the fault, as in "1-3,3".
    std::vector<int> frames = {42};
    std::string error;
    EXPECT_FALSE(sequence::parseFrameList(c.text, frames, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    EXPECT_EQ(frames, std::vector<int>{42}) << c.text;
  }
}

TEST(FrameList, ShortFormReadsBackIntoTheSameFrames) {
  struct Case {
    std::vector<int> frames;
    const char *text;
  };
  // A falling run such as 5,3,1 is written out frame by frame, since a range must not have its
  // first frame after its last.
  const Case cases[] = {
      {{1001, 1002, 1003, 1004}, "1001-1004"},
      {{1, 3, 5, 7, 100}, "1-7x2,100"},
      {{1, 2}, "1,2"},
      {{5, 3, 1}, "5,3,1"},
      {{-3, -2, -1, 0, 1}, "-3-1"},
      {{-10, -8, -6, 4}, "-10--6x2,4"},
      {{1, 2, 3, 10, 20, 30, 31}, "1-3,10-30x10,31"},
      {{}, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sequence::describeFrameList(c.frames), c.text);
    // The empty list's short form is the empty text, which the parser refuses, so it cannot be
    // read back.
    if (c.frames.empty())
      continue;
    std::vector<int> back;
    std::string error;
    ASSERT_TRUE(sequence::parseFrameList(c.text, back, error)) << c.text << ": " << error;
    EXPECT_EQ(back, c.frames) << c.text;
  }
}

TEST(FrameChunk, ParsesKOfNAndRefusesTheRest) {
  Chunk chunk;
  std::string error;
  ASSERT_TRUE(sequence::parseChunk("2/4", chunk, error)) << error;
  EXPECT_EQ(chunk.index, 2);
  EXPECT_EQ(chunk.count, 4);
  for (const char *bad :
       {"0/4", "5/4", "1/0", "4", "/4", "1/", "a/b", "-1/4", "1/4/2", "1/2000000"}) {
    Chunk untouched;
    EXPECT_FALSE(sequence::parseChunk(bad, untouched, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_EQ(untouched.count, 0) << bad;
  }
}

TEST(FrameChunk, ChunksAreContiguousAndTogetherEveryFrameOnce) {
  struct Case {
    std::size_t frames;
    int count;
    std::vector<std::size_t> lengths;
  };
  // Ten frames in three chunks are three each with one over, which goes to the first: 4, 3, 3.
  const Case cases[] = {
      {48, 4, {12, 12, 12, 12}},     {10, 3, {4, 3, 3}}, {3, 5, {1, 1, 1, 0, 0}}, {1, 1, {1}},
      {7, 7, {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames in " + std::to_string(c.count));
    // Frames out of order, with a step, so that a chunk taken by frame number would show.
    std::vector<int> frames(c.frames);
    // With 48 frames the list starts 997, 1007, 1017, reaches 1087 at i = 9 and falls back to 1001
    // at i = 10, where 50 wraps to 2.
    for (std::size_t i = 0; i < c.frames; ++i)
      frames[i] = static_cast<int>(1000 + 2 * ((i * 5) % c.frames)) - 3;
    std::vector<int> joined;
    for (int k = 1; k <= c.count; ++k) {
      const std::vector<int> part = sequence::chunkOf(frames, Chunk{k, c.count});
      EXPECT_EQ(part.size(), c.lengths[static_cast<std::size_t>(k - 1)]) << "chunk " << k;
      joined.insert(joined.end(), part.begin(), part.end());
    }
    // Holds only if the chunks follow each other without a gap, an overlap or a change of order.
    EXPECT_EQ(joined, frames);
  }
  const std::vector<int> all = {4, 5, 6};
  EXPECT_EQ(sequence::chunkOf(all, Chunk{}), all);
}

} // namespace
