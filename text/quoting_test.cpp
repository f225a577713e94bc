// SPDX-License-Identifier: Apache-2.0
#include "text/quoting.h"

#include <gtest/gtest.h>

#include <string>

TEST(Quoting, EscapesControlCharactersAndShortensLongRuns) {
  const std::string path = "/tmp/" + std::string(8000000, 'a') + ".png";
  struct Case {
    std::string text, escaped;
  };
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
  for (int i = 0; i < 100000; ++i)
    spaced += "dir ";
  const std::string line = text::escaped(spaced);
  EXPECT_LT(line.size(), 4096u);
  EXPECT_NE(line.find("bytes left out"), std::string::npos);
  EXPECT_EQ(text::quoted(path), "\"/tmp/" + std::string(155, 'a') +
                                    "...[7999785 bytes left out]..." + std::string(60, 'a') +
                                    ".png\"");
}
