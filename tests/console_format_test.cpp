// WriteInt and WriteReal texts: signs, rounding on the exact value, widths.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/format.h"
#include "console/headless.h"

namespace {

std::string Real(double value, int decimals) {
  char out[console::format::RealChars];
  // The formatter returns the length, which sizes the string, so no terminator is needed.
  return std::string(out, console::format::Real(value, decimals, out));
}

struct RealCase {
  double value;
  int decimals;
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RealCase; without it a failing case is shown as raw bytes.
void PrintTo(const RealCase& c, std::ostream* os) {
  *os << c.value << " to " << c.decimals << " decimals";
}

class RealText : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealText, IsRoundedHalfAwayFromZero) {
  EXPECT_EQ(Real(GetParam().value, GetParam().decimals), GetParam().text);
}

// 0.125 and 2.5 are exact in binary and so true ties, which half-to-even would turn into 0.12 and
// 2. 0.49999999999999994 is the largest double below 0.5: adding 0.5 and truncating would wrongly
// give 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealText,
    ::testing::Values(
        RealCase{0.125, 2, "0.13"}, RealCase{9.999, 2, "10.00"}, RealCase{-2.34375, 4, "-2.3438"},
        RealCase{0.15625, 4, "0.1563"}, RealCase{-2.5, 4, "-2.5000"},
        RealCase{-2.48046875, 4, "-2.4805"}, RealCase{0.01953125, 4, "0.0195"},
        RealCase{2.48046875, 2, "2.48"}, RealCase{0.0, 2, "0.00"}, RealCase{-0.0, 2, "0.00"},
        // The sign follows the value, not its rounded digits.
        RealCase{-0.004, 2, "-0.00"}, RealCase{-1e-300, 0, "-0"}, RealCase{0.5, 0, "1"},
        RealCase{2.5, 0, "3"}, RealCase{-2.5, 0, "-3"}, RealCase{0.49999999999999994, 0, "0"},
        RealCase{123.456, 1, "123.5"},
        RealCase{1.005, 2, "1.00"},  // 1.005 is 1.00499999999999989... exactly
        // Beyond four decimals or very large: the exact expansion.
        RealCase{0.015625, 5, "0.01563"}, RealCase{-0.015625, 5, "-0.01563"},
        RealCase{0.1, 20, "0.10000000000000000555"}, RealCase{1e20, 2, "100000000000000000000.00"},
        RealCase{999999999999999.5, 0, "1000000000000000"}, RealCase{0.125, 0, "0"},
        RealCase{0.75, 0, "1"}, RealCase{std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
        RealCase{-std::numeric_limits<double>::infinity(), 2, "-Inf"}));

// The fast path (up to four decimals) against the exact expansion: every
// reading the device can give, near-ties on both sides, and random values.
TEST(RealTextFastPath, AgreesWithTheExactExpansion) {
  std::vector<double> values;
  for (double step : {2.5 / 128, 1.25 / 128})
    for (int count = -128; count <= 127; ++count) values.push_back(count * step);
  for (int d = 0; d <= 4; ++d)
    for (int k = 0; k < 20000; k += 101) {
      // For k = 101 and d = 2 this is 1.015, halfway between two texts of two decimals. The step
      // of 101 is odd, so k alternates between even and odd and ties occur after both kinds of
      // digit.
      const double tie = (k + 0.5) / std::pow(10.0, d);
      double below = tie, above = tie;
      for (int i = 0; i < 3; ++i) {
        // The assignments carry over, so the three passes walk three doubles away from the tie on
        // each side.
        values.push_back(below = std::nextafter(below, 0.0));
        values.push_back(above = std::nextafter(above, 1e300));
      }
      values.push_back(tie);
    }
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> any(0.0, 1e6);
  // The divisor runs from 1 to a million, which spreads the values over many magnitudes. The fixed
  // seed lets a failure be repeated.
  for (int i = 0; i < 4000; ++i) values.push_back(any(random) / std::pow(10.0, i % 7));
  for (double v : values)
    for (int decimals = 0; decimals <= 4; ++decimals) {
      char exact[console::format::RealChars];
      std::size_t n = 0;
      // Only the magnitude is expanded; the sign is added below from the unrounded value. A count
      // of -1 in the wide step, -0.01953125, is thus expected as "-0" at no decimals.
      console::format::ExactReal(std::fabs(v), decimals, exact, n);
      const std::string want = (v < 0 ? "-" : "") + std::string(exact, n);
      ASSERT_EQ(Real(v, decimals), want) << std::hexfloat << v << " to " << decimals;
    }
}

TEST(RealTextLimits, DecimalsAreTakenWithinTheFieldLimit) {
  // Negative decimals count as 0, and the tie 1.5 then rounds up to 2.
  EXPECT_EQ(Real(1.5, -3), "2");
  const std::string many = Real(0.5, 10000);
  // The 2 stands for the leading "0." in front of the MaxField decimals.
  EXPECT_EQ(many.size(), 2u + console::format::MaxField);
  EXPECT_EQ(many.substr(0, 4), "0.50");
  // The largest double is about 1.8e308, which has 309 digits before the point.
  EXPECT_EQ(Real(std::numeric_limits<double>::max(), 0).size(), 309u);
  // The smallest double is near 4.9e-324, so 255 decimals show nothing but zeros.
  EXPECT_EQ(Real(std::numeric_limits<double>::denorm_min(), 255).back(), '0');
}

class Fields : public ::testing::Test {
 protected:
  // Gives each case an empty screen with the cursor at the start, so that its text lands in row 1.
  // GoogleTest calls this once per test; the loops below call it again for each case.
  void SetUp() override {
    console::headless::Reset();
    console::SetTextMode(console::Mode80);
  }
  static std::string Row() { return console::headless::RowTrimmed(1); }
};

TEST_F(Fields, BlanksGoInFrontUpToTheWidthAndNothingIsCut) {
  struct Case {
    long value;
    int width;
    const char* text;
  };
  // Width is a minimum: 12345 in 2 columns stays whole, and a negative width adds nothing. The 19
  // digits of LONG_MAX in 25 columns get six blanks. The limits are written out for a 64-bit long.
  const Case ints[] = {
      {0, 0, "0"},
      {-5, 3, " -5"},
      {888, 0, "888"},
      {12345, 2, "12345"},
      {7, 2, " 7"},
      {-7, -4, "-7"},
      {LONG_MIN, 0, "-9223372036854775808"},
      {LONG_MAX, 25, "      9223372036854775807"},
  };
  for (const Case& c : ints) {
    SetUp();
    console::WriteInt(c.value, c.width);
    EXPECT_EQ(Row(), c.text);
  }
  struct RealField {
    double value;
    int width, decimals;
    const char* text;
  };
  const RealField reals[] = {
      {1.5, 6, 2, "  1.50"}, {-1.5, 1, 2, "-1.50"}, {2.5, 2, 4, "2.5000"}, {0.004, 6, 2, "  0.00"}};
  for (const RealField& c : reals) {
    SetUp();
    console::WriteReal(c.value, c.width, c.decimals);
    EXPECT_EQ(Row(), c.text);
  }
}

TEST_F(Fields, WidthIsTakenWithinTheFieldLimit) {
  console::WriteInt(1, 100000);
  // 255 columns in all: three full rows and 15 more columns.
  EXPECT_EQ(console::headless::CursorRow(), 4);
  EXPECT_EQ(console::headless::CursorColumn(), 16);
  // Columns and rows count from 1, column first. The digit ends the field after 254 blanks, which
  // puts it at column 15 of row 4, just before the cursor.
  EXPECT_EQ(console::headless::CharAt(15, 4), '1');
}

}  // namespace
