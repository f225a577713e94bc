// SPDX-License-Identifier: Apache-2.0
#include "fit/pair_file.h"

#include "fit/fit_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fit::FitError;
using fit::Pair;

// Feeds short texts to the string overload of readPairs and checks either the pairs it returns or
// the line and message of the FitError it throws. Two tests loop over tables, one of accepted and
// one of refused inputs, and the third passes a single string with NUL bytes. The tests share no
// state, so a new case is just another table row.
TEST(PairFile, ReadsTheSeparatorsCommentsAndHeadersPipelinesWrite) {
  const struct {
    const char *name;
    const char *text;
    std::vector<Pair> expect;
  } cases[] = {
      {"spaces", "0.1 0.2 0.3 0.4\n", {{0.1, 0.2, 0.3, 0.4, 1}}},
      {"tabs and runs of blanks", "0.1\t0.2  \t 0.3 0.4", {{0.1, 0.2, 0.3, 0.4, 1}}},
      {"commas",
       "0.1,0.2,0.3,0.4\n0.5, 0.6 ,0.7 , 0.8\n",
       {{0.1, 0.2, 0.3, 0.4, 1}, {0.5, 0.6, 0.7, 0.8, 2}}},
      {"comments and blank lines",
       "# u v u' v'\n\n  \n0.1 0.2 0.3 0.4 # first\n#\n1 2 3 4\n",
       {{0.1, 0.2, 0.3, 0.4, 4}, {1, 2, 3, 4, 6}}},
      {"a header line", "u,v,su,sv\n0.1,0.2,0.3,0.4\n", {{0.1, 0.2, 0.3, 0.4, 2}}},
      {"a header after comments",
       "# measured\nu v u' v'\n0.1 0.2 0.3 0.4\n",
       {{0.1, 0.2, 0.3, 0.4, 3}}},
      {"CRLF and a byte-order mark",
       "\xEF\xBB\xBFu v s t\r\n0.1 0.2 0.3 0.4\r\n",
       {{0.1, 0.2, 0.3, 0.4, 2}}},
      {"signs and exponents",
       "+0.5 -0.25 1e-3 -2.5E+1\n.5 5. -.5 0\n",
       {{0.5, -0.25, 1e-3, -25, 1}, {0.5, 5, -0.5, 0, 2}}},
      {"nothing", "", {}},
      {"comments only", "# nothing yet\n\n", {}},
  };
  for (const auto &c : cases) {
    const std::vector<Pair> pairs = fit::readPairs(std::string(c.text));
    // A wrong count must end the test here, because the loop below indexes expect by the size of
    // pairs.
    ASSERT_EQ(pairs.size(), c.expect.size()) << c.name;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      // Exact equality is meant: the reader has to give the same double as the compiler does for
      // the literal.
      EXPECT_EQ(pairs[i].u, c.expect[i].u) << c.name << " pair " << i;
      EXPECT_EQ(pairs[i].v, c.expect[i].v) << c.name << " pair " << i;
      EXPECT_EQ(pairs[i].su, c.expect[i].su) << c.name << " pair " << i;
      EXPECT_EQ(pairs[i].sv, c.expect[i].sv) << c.name << " pair " << i;
      EXPECT_EQ(pairs[i].line, c.expect[i].line) << c.name << " pair " << i;
    }
  }
}

TEST(PairFile, ABinaryFileIsNotText) {
  // The start of a JPEG file: its first line holds NUL bytes.
  const std::string jpeg("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\n\x01\0", 15);
  try {
    fit::readPairs(jpeg);
    ADD_FAILURE() << "no error";
  } catch (const FitError &e) {
    EXPECT_EQ(e.line(), 1);
    // Compares the whole message, so what() must not contain the line number, which is read
    // through line() instead.
    EXPECT_STREQ(e.what(), "not a text file of pairs (it holds a NUL byte)");
  }
}

TEST(PairFile, NamesTheLineOfTheFirstBadLine) {
  const struct {
    const char *text;
    int line;
    const char *message;
  } cases[] = {
      {"0.1 0.2 0.3\n", 1, "expected 4 numbers (u v u' v'), got 3"},
      {"0.1 0.2 0.3 0.4\n0.1 0.2 0.3 0.4 0.5\n", 2, "expected 4 numbers (u v u' v'), got 5"},
      {"0.1 0.2 0.3 x\n", 1, "expected a number, got \"x\""},
      {"0.1 0.2 0.3 0.4\nu v u' v'\n", 2, "expected a number, got \"u\""},
      {"0.1 0.2 0.3 0.4q\n", 1, "expected a number, got \"0.4q\""},
      {"0,1 0.2 0.3 0.4\n", 1, "expected 4 numbers"},
      {"0x10 0.2 0.3 0.4\n", 1, "expected a number, got \"0x10\""},
      {"nan 0.2 0.3 0.4\n", 1, "not a finite number: \"nan\""},
      {"# c\n0.1 -inf 0.3 0.4\n", 2, "not a finite number: \"-inf\""},
      {"0.1 0.2 1e999 0.4\n", 1, "not a finite number: \"1e999\""},
      {"0.1,,0.2,0.3,0.4\n", 1, "empty field between two commas"},
      {",0.1,0.2,0.3,0.4\n", 1, "empty field before the first comma"},
      {"0.1,0.2,0.3,0.4,\n", 1, "empty field after the last comma"},
      {"0.1 0.2 0.3 0.4\n\n\n0.1 0.2 0.3 0.4 # ok\n0.1 0.2 0.3\n", 5, "got 3"},
      {"u v 1 2\n", 1, "expected a number, got \"u\""},
      // ';' is no separator, and a line of numbers joined by it is no header either.
      {"0.1;0.2;0.3;0.4\n", 1,
       "numbers separated by ';' in \"0.1;0.2;0.3;0.4\": separate them with spaces, tabs or a "
       "comma"},
      {"u;v;su;sv\n0.1;0.2;0.3;0.4\n", 2, "numbers separated by ';'"},
      {"0.1 0.2 0.3 0.4\n0.1 0.2;0.3 0.4\n", 2, "numbers separated by ';' in \"0.2;0.3\""},
      // Only printable characters in messages, and not too many of them.
      {"0.1 0.2 0.3 0.4\n\xff\xd8\x1b[2J 0.2 0.3 0.4\n", 2,
       "expected a number, got \"\\xff\\xd8\\x1b[2J\""},
      {"0.1 0.2 0.3 0.4\n0.5 0.2 0.3 0123456789012345678901234567890123456789x\n", 2,
       "expected a number, got \"0123456789012345678901234567890123456789...\""},
  };
  for (const auto &c : cases) {
    try {
      fit::readPairs(std::string(c.text));
      // Reached only when nothing was thrown; without it, a bad text that is accepted would pass
      // unnoticed.
      ADD_FAILURE() << c.text << ": no error";
    } catch (const FitError &e) {
      EXPECT_EQ(e.line(), c.line) << c.text << ": " << e.what();
      // Looks for a part of the message, so a row may give just the telling piece, such as "got
      // 3".
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.text << ": " << e.what();
    }
  }
}
