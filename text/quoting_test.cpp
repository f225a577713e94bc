// SPDX-License-Identifier: Apache-2.0
#include "text/json.h"
#include "text/quoting.h"

#include <gtest/gtest.h>

#include <string>

// Compares exact output of the message quoting and the JSON quoting on the same inputs, then
// checks how long text is cut. The two differ on purpose: messages leave quotes, backslashes and
// '<' alone and escape DEL, while JSON does the reverse.
TEST(Quoting, ControlCharactersBecomeEscapesAndTheRestStays) {
  const struct {
    std::string given, quoted, json;
  } cases[] = {
      {"plate.exr", "\"plate.exr\"", "\"plate.exr\""},
      {"a\nb\r\tc", "\"a\\nb\\r\\tc\"", "\"a\\u000ab\\u000d\\u0009c\""},
      {std::string("bad\001\037\177name"), "\"bad\\x01\\x1f\\x7fname\"",
       "\"bad\\u0001\\u001f\x7fname\""},
      {"caf\xc3\xa9 \"q\" \\ </script>", "\"caf\xc3\xa9 \"q\" \\ </script>\"",
       "\"caf\xc3\xa9 \\\"q\\\" \\\\ \\u003c/script>\""},
      {std::string(1, '\0'), "\"\\x00\"", "\"\\u0000\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(text::quoted(c.given), c.quoted);
    // escaped() must equal quoted() without its outer quotes, so the expected text is derived from
    // the same column.
    EXPECT_EQ(text::escaped(c.given), c.quoted.substr(1, c.quoted.size() - 2));
    EXPECT_EQ(text::jsonString(c.given), c.json);
  }
}

TEST(Quoting, EscapesControlCharactersAndShortensLongRuns) {
  // 5 + 8000000 + 4 = 8000009 bytes without a space. Keeping 160 and 64 leaves out 7999785; in the
  // table the ':' joins the run, which makes it 7999786.
  const std::string path = "/tmp/" + std::string(8000000, 'a') + ".png";
  struct Case {
    std::string text, escaped;
  };
  // In the last case byte 160 is the second byte of "é", so the head ends at 159; the tail starts
  // at 461 - 64 = 397, and 397 - 159 = 238 bytes go.
  const Case cases[] = {
      {"plain words stay", "plain words stay"},
      {std::string("a\nb\r\t\x01\x7f", 7), "a\\nb\\r\\t\\x01\\x7f"},
      {std::string(256, 'x'), std::string(256, 'x')},
      {"file " + path + ": cannot open", "file /tmp/" + std::string(155, 'a') +
                                             "...[7999786 bytes left out]..." +
                                             std::string(59, 'a') + ".png: cannot open"},
      // A cut never splits a character: "é" is two bytes.
      {std::string(159, 'x') + "\xc3\xa9" + std::string(300, 'y'),
       std::string(159, 'x') + "...[238 bytes left out]..." + std::string(64, 'y')},
  };
  for (const Case &c : cases)
    EXPECT_EQ(text::escaped(c.text), c.escaped) << c.text.substr(0, 80);
  // Many words of a path with spaces: the whole is shortened too.
  std::string spaced;
  // Each word is far below the limit for a single run, so only the limit on the whole text can
  // shorten these 400000 bytes.
  for (int i = 0; i < 100000; ++i)
    spaced += "dir ";
  const std::string line = text::escaped(spaced);
  EXPECT_LT(line.size(), 4096u);
  EXPECT_NE(line.find("bytes left out"), std::string::npos);
  EXPECT_EQ(text::quoted(path), "\"/tmp/" + std::string(155, 'a') +
                                    "...[7999785 bytes left out]..." + std::string(60, 'a') +
                                    ".png\"");
}
