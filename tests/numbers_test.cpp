/*
 * Pins down how numbers become decimal and hexadecimal text, how text is read as a number, and how
 * doubles are rounded to integers. The tests share no state; most run a table of inputs with exact
 * results and print the input of a row that fails. One rule runs through them: infinity and NaN do
 * not come out, as overflow stops at the largest finite value and NaN turns into zero. Rounding
 * takes the nearest integer, with ties going to the even one, and HexText follows the same rule.
 */
#include "txtmode/numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace {

using txtmode::HexText;
using txtmode::NumberText;
using txtmode::Precision;
using txtmode::TextToNumber;

// These two serve as inputs; no expected result is NaN or infinite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The first column holds a minus or a blank, and no zero stands before the point. Single shows up
// to 7 digits and Double up to 16, so 9999999 is written out while 1e7 takes an exponent, as 1e16
// does in Double. Small values switch too: .01 stays plain, .001 becomes 1E-03.
TEST(NumberText, Forms) {
  struct Case {
    // A double for both precisions, so narrowing to single is part of what is tested.
    double value;
    Precision precision;
    const char* text;
  };
  const Case cases[] = {
      {0, Precision::Single, " 0"},
      {-0.0, Precision::Single, " 0"},
      {-1.5, Precision::Single, "-1.5"},
      {0.5, Precision::Single, " .5"},
      {-0.25, Precision::Single, "-.25"},
      {0.1, Precision::Single, " .1"},
      {1.0 / 3, Precision::Single, " .3333333"},
      {2.0 / 3, Precision::Single, " .6666667"},
      {0.01, Precision::Single, " .01"},
      {123.456, Precision::Single, " 123.456"},
      {9999999, Precision::Single, " 9999999"},
      {1e7, Precision::Single, " 1E+07"},
      {2.5e7, Precision::Single, " 2.5E+07"},
      {-2.5e7, Precision::Single, "-2.5E+07"},
      {16777217, Precision::Single, " 1.677722E+07"},  // held as 2^24 in single
      {1e20, Precision::Single, " 1E+20"},
      {0.001, Precision::Single, " 1E-03"},
      {2147483647, Precision::Double, " 2147483647"},
      {0.5, Precision::Double, " .5"},
      {-2.5, Precision::Double, "-2.5"},
      {1234567890.125, Precision::Double, " 1234567890.125"},
      {1e15, Precision::Double, " 1000000000000000"},
      {1e16, Precision::Double, " 1E+16"},
      {12345678.9, Precision::Double, " 12345678.9"},
      {1.0 / 3, Precision::Double, " .3333333333333333"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value, c.precision), c.text)
        << c.value << (c.precision == Precision::Single ? " single" : " double");
  }
}

TEST(NumberText, NeverShowsInfinityOrNaN) {
  EXPECT_EQ(NumberText(kNaN, Precision::Single), " 0");
  EXPECT_EQ(NumberText(kInf, Precision::Single), " 3.402823E+38");
  // -1e39 is finite as a double but beyond the range of a single, so it is the narrowing that must
  // saturate.
  EXPECT_EQ(NumberText(-1e39, Precision::Single), "-3.402823E+38");
  // The largest double is 1.7976931348623157E+308; cut to 16 digits, its end rounds up to 2316.
  EXPECT_EQ(NumberText(-kInf, Precision::Double), "-1.797693134862316E+308");
}

// Negative values appear in two's complement, with 32 bits down to -2147483648 and 64 bits below
// that. The text therefore loses the sign: -2147483648 and 2147483648 both give 80000000.
TEST(HexText, Forms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {255, "FF"},
      {0, "0"},
      {-1, "FFFFFFFF"},
      {-2147483648.0, "80000000"},
      {2147483648.0, "80000000"},
      {4294967296.0, "100000000"},
      {15.5, "10"},  // nearest, ties to even: 16
      {14.5, "E"},
      {-4294967296.0, "FFFFFFFF00000000"},
      {kNaN, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexText(c.value), c.text) << c.value;
}

// The longest valid start of the text counts and the rest is ignored; with no valid start the
// result is 0. An exponent without digits is dropped, so "2E+x" gives 2. The exponent of 20 nines
// does not fit a 64-bit integer, yet it must still lead to DBL_MAX, or to 0 when the digits before
// it are zero.
TEST(TextToNumber, Reads) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"  12abc", 12},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HFFFFFFFF", 4294967295.0},
      {"&O17", 15},
      {"&17", 15},
      {"&19", 1},  // 9 cannot continue an octal number
      {"&8", 0},
      {"&", 0},
      {"&Z", 0},
      {"&HG", 0},
      {"abc", 0},
      {"", 0},
      {" \t\n7", 7},
      {"\r7", 0},  // only blanks, tabs and line feeds are skipped
      {"-3.5", -3.5},
      {"+.5", 0.5},
      {"-.25x", -0.25},
      {"1.5E3", 1500},
      {"1e-2", 0.01},
      {"2E+3", 2000},
      {"1E", 1},
      {"1E+", 1},
      {"2E+x", 2},
      {"1.2.3", 1.2},
      {"12 34", 12},
      {"--5", 0},
      {"- 5", 0},
      {".", 0},
      {"-", 0},
      {"-0", 0},
      {"000123", 123},
      {"1e400", DBL_MAX},
      {"-1e400", -DBL_MAX},
      {"1e-400", 0},
      {"0.001e400", DBL_MAX},
      {"0e99999999999999999999", 0},
      {"1e99999999999999999999", DBL_MAX},
  };
  // Exact equality, so "1e-2" must give the very double that the compiler makes of 0.01. It does
  // not tell -0 from 0, as the two compare equal.
  for (const Case& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextToNumber, HugeOrMalformedInputStaysFinite) {
  // The long runs exceed the range of a double in each base: 400 hexadecimal digits are 1600 bits
  // and 600 octal ones 1800, against an exponent limit of 1024. The last entry is built from a
  // counted string because a literal would end at its zero byte.
  const std::string inputs[] = {
      std::string(400, '9'),
      "&H" + std::string(400, 'F'),
      "&O" + std::string(600, '7'),
      "-" + std::string(5000, '9') + "." + std::string(5000, '9'),
      "." + std::string(500, '0') + "1e500",
      "1" + std::string(400, '0') + "e-400",
      "9e308",
      "-9e308",
      "1e+-5",
      "e5",
      "&H-1",
      std::string(1, '\0') + "5",
  };
  for (const std::string& in : inputs) {
    const double v = TextToNumber(in);
    EXPECT_TRUE(std::isfinite(v)) << in.substr(0, 40);
  }
  // The 1 is the 501st decimal, so the value is 1e-501 * 1e500 = 0.1. Digits and exponent must be
  // combined before scaling, since 1e-501 alone would underflow to 0. The next line is the
  // opposite case, where 1e400 alone would overflow.
  EXPECT_DOUBLE_EQ(TextToNumber("." + std::string(500, '0') + "1e500"), 0.1);
  EXPECT_DOUBLE_EQ(TextToNumber("1" + std::string(400, '0') + "e-400"), 1);
  EXPECT_EQ(TextToNumber(std::string(400, '9')), DBL_MAX);
}

TEST(Rounding, NearestTiesToEvenSaturated) {
  EXPECT_EQ(txtmode::RoundToInt16(2.5), 2);
  EXPECT_EQ(txtmode::RoundToInt16(3.5), 4);
  EXPECT_EQ(txtmode::RoundToInt16(36.5), 36);
  EXPECT_EQ(txtmode::RoundToInt16(-2.5), -2);
  EXPECT_EQ(txtmode::RoundToInt16(-3.5), -4);
  EXPECT_EQ(txtmode::RoundToInt16(2.5000001), 3);
  // The largest double below one half; adding 0.5 and taking the floor would give 1, because that
  // sum rounds up to 1.0.
  EXPECT_EQ(txtmode::RoundToInt16(0.49999999999999994), 0);
  EXPECT_EQ(txtmode::RoundToInt16(1e10), 32767);
  EXPECT_EQ(txtmode::RoundToInt16(-1e10), -32768);
  // The tie would go to the even 32768, which does not fit, so the result stays at 32767.
  EXPECT_EQ(txtmode::RoundToInt16(32767.5), 32767);
  EXPECT_EQ(txtmode::RoundToInt16(kNaN), 0);
  EXPECT_EQ(txtmode::RoundToInt32(2147483646.5), 2147483646);
  EXPECT_EQ(txtmode::RoundToInt32(2147483647.5), 2147483647);
  // Here the even neighbour is the lowest int32 itself, so the tie lands in range.
  EXPECT_EQ(txtmode::RoundToInt32(-2147483648.5), -2147483648);
  EXPECT_EQ(txtmode::RoundToInt64(4294967296.5), 4294967296);
  // 9.3e18 lies above 2^63, about 9.22e18, where a plain cast to int64_t would be undefined.
  EXPECT_EQ(txtmode::RoundToInt64(9.3e18), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(txtmode::RoundToInt64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(txtmode::RoundToInt64(-kInf), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(txtmode::RoundToInt64(kInf), std::numeric_limits<int64_t>::max());
  // Floor goes towards minus infinity; cutting off the fraction would give 0.
  EXPECT_EQ(txtmode::Floor(-0.5), -1);
  EXPECT_EQ(txtmode::Floor(2.7), 2);
}

}  // namespace
