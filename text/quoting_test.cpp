// SPDX-License-Identifier: Apache-2.0
#include "text/json.h"
#include "text/quoting.h"

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(text::escaped(c.given), c.quoted.substr(1, c.quoted.size() - 2));
    EXPECT_EQ(text::jsonString(c.given), c.json);
  }
}
