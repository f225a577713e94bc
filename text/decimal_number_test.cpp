// SPDX-License-Identifier: Apache-2.0
#include "text/decimal_number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

using text::NumberStatus;

// Runs tables of literals through the decimal reader and its float variant, then sends doubles
// through the printer and back. Success is judged by value and sign, refusal by status and an
// output left alone. Literals with 400 zeros before or after the point matter most: from_chars
// reports too large and too small with the same error, so they check how the reader tells the two
// apart.
TEST(DecimalNumber, ReadsDecimalLiteralsAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    NumberStatus status;
    double value;
  };
  const Case cases[] = {
      {"0.5", NumberStatus::Ok, 0.5},
      {"+2", NumberStatus::Ok, 2.0},
      {"-.25", NumberStatus::Ok, -0.25},
      {"3.", NumberStatus::Ok, 3.0},
      {"-1E+1", NumberStatus::Ok, -10.0},
      {"1e-400", NumberStatus::Ok, 0.0}, // below the smallest double: 0, as strtod reads it
      {"0." + std::string(400, '0') + "1", NumberStatus::Ok, 0.0},
      // A sign is not the leading digit: these underflow to a zero of their sign.
      {"-0." + std::string(400, '0') + "1", NumberStatus::Ok, -0.0},
      {"+0." + std::string(400, '0') + "1", NumberStatus::Ok, 0.0},
      {"-1e-401", NumberStatus::Ok, -0.0},
      {"-1" + std::string(400, '0'), NumberStatus::NotFinite, 0},
      {"1e999", NumberStatus::NotFinite, 0},
      {"1" + std::string(400, '0'), NumberStatus::NotFinite, 0},
      {"nan", NumberStatus::NotFinite, 0},
      {"-Infinity", NumberStatus::NotFinite, 0},
      {"", NumberStatus::Malformed, 0},
      {".", NumberStatus::Malformed, 0},
      {"1e", NumberStatus::Malformed, 0},
      {"0x10", NumberStatus::Malformed, 0},
      {"1,5", NumberStatus::Malformed, 0},
      {" 1", NumberStatus::Malformed, 0},
      {"1 ", NumberStatus::Malformed, 0},
  };
  for (const Case &c : cases) {
    // No case expects -7, so finding it afterwards shows that a refused literal wrote nothing.
    double value = -7.0;
    EXPECT_EQ(text::parseDecimal(c.text, value), c.status) << '"' << c.text << '"';
    if (c.status == NumberStatus::Ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
      // -0.0 == 0.0 is true, so only the sign bit tells the result of "-1e-401" from that of
      // "1e-400".
      EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << '"' << c.text << '"';
    } else
      EXPECT_EQ(value, -7.0) << '"' << c.text << "\" changed the output";
  }
}

TEST(DecimalNumber, FloatValuesStopAtTheLargestFloat) {
  double value = 0.0;
  // FLT_MAX to 17 digits, which reads back as exactly that value; the limit test is a strict
  // "greater than", so the largest float itself passes.
  EXPECT_EQ(text::parseFloatDecimal("3.4028234663852886e38", value), NumberStatus::Ok);
  EXPECT_EQ(static_cast<float>(value), FLT_MAX);
  EXPECT_EQ(text::parseFloatDecimal("-3.4028234663852886e38", value), NumberStatus::Ok);
  EXPECT_EQ(text::parseFloatDecimal("3.5e38", value), NumberStatus::BeyondFloat);
  EXPECT_EQ(text::parseFloatDecimal("-1e300", value), NumberStatus::BeyondFloat);
  // Accepted as the double 1e-50; it becomes 0 only in the cast to float below.
  EXPECT_EQ(text::parseFloatDecimal("1e-50", value), NumberStatus::Ok);
  EXPECT_EQ(static_cast<float>(value), 0.0f);
}

TEST(DecimalNumber, FormatsTheShortestTextThatReadsBack) {
  // 1.0 / 3.0 needs many digits to read back exactly, and 1e-310 is a subnormal double.
  for (const double value : {0.5, -0.45, 0.1, 1.0 / 3.0, 1e-310, 3.4028234663852886e38, 0.0}) {
    const std::string text = text::formatDecimal(value);
    double back = -1.0;
    ASSERT_EQ(text::parseDecimal(text, back), NumberStatus::Ok) << text;
    EXPECT_EQ(back, value) << text;
  }
  EXPECT_EQ(text::formatDecimal(0.1), "0.1");
  EXPECT_EQ(text::formatDecimal(-0.45), "-0.45");
}
