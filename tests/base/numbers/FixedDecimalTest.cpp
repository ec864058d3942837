#include "base/numbers/FixedDecimal.h"

#include <gtest/gtest.h>

#include "tests/base/numbers/StyleSnapshot.h"

namespace bh {
namespace {

namespace k = style_key;

class FixedDecimalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNumberStyle(0, MakePropertyMap(k::kSeparator, ",", k::kDecimal, "."));
    SetNumberStyle(1, MakePropertyMap(k::kSeparator, ".", k::kDecimal, ","));
  }
  StyleSnapshot snapshot_;
};

TEST_F(FixedDecimalTest, FormatFixedDecimal) {
  struct Case {
    uint32_t index;
    double value;
    unsigned places;
    Grouping group;
    const char* text;
  } cases[] = {
      {0, 2.7, 0, Grouping::Off, "2"},
      {0, -2.7, 0, Grouping::Off, "-2"},
      {0, 1234, 0, Grouping::On, "1,234"},
      {0, 123, 0, Grouping::On, "123"},
      {0, -123456, 0, Grouping::On, "-123,456"},
      {0, 1234567.5, 1, Grouping::On, "1,234,567.5"},
      {0, 1234567.5, 1, Grouping::Off, "1234567.5"},
      {0, 0.125, 12, Grouping::Off, "0.12500000"},  // at most 8 places
      {1, 1.5, 1, Grouping::Off, "1,5"},
      {1, 1234.25, 2, Grouping::On, "1.234,25"},
      {0, 2.675, 2, Grouping::Off, "2.67"},  // the exact double is below 2.675
      {5, 1234.5, 1, Grouping::On, "1234.5"},  // style without separator
      {32, 1.0, 1, Grouping::On, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFixedDecimal(c.index, c.value, c.places, c.group), c.text) << c.value;
}

TEST_F(FixedDecimalTest, FormatRatio) {
  struct Case {
    uint32_t index;
    uint64_t numerator, denominator;
    unsigned places;
    uint32_t limit;
    const char* text;
  } cases[] = {
      {0, 0, 0, 2, 1000, "-"},
      {0, 5, 0, 2, 1000, "> 1,000"},
      {0, 1, 1000, 2, 100, "< 0.01"},
      {0, 1, 4, 2, 100, "0.25"},
      {0, 500, 1, 2, 100, "> 100"},
      {0, 100, 1, 2, 100, "100.00"},
      {0, 1, 100, 0, 100, "< 0.1"},
      {0, 1, 100000000, 9, 100, "< 0.0000001"},
      {1, 1, 1000, 3, 100, "0,001"},
      {1, 1, 10000, 3, 100, "< 0,001"},
      {40, 1, 4, 2, 100, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatRatio(c.index, c.numerator, c.denominator, c.places, c.limit), c.text)
        << c.numerator << "/" << c.denominator;
}

TEST_F(FixedDecimalTest, ScaleSteps) {
  DisplayStyle decimal;
  decimal.decimalUnits = true;
  decimal.maxUnit = 4;
  DisplayStyle binaryT;
  binaryT.maxUnit = 4;
  DisplayStyle binaryK;
  binaryK.maxUnit = 1;
  DisplayStyle binaryM;
  binaryM.maxUnit = 2;
  struct Case {
    const DisplayStyle* style;
    uint64_t value, step;
  } cases[] = {
      {&decimal, 0, 1},       {&decimal, 1, 1},       {&decimal, 3, 5},
      {&decimal, 24, 25},     {&decimal, 26, 50},     {&decimal, 999, 1000},
      {&decimal, 3000, 5000}, {&decimal, 10000000000000000001ull, 10000000000000000001ull},
      {&decimal, UINT64_MAX, UINT64_MAX},
      {&binaryT, 3, 4},       {&binaryT, 999, 1024},  {&binaryM, 3000, 4096},
      {&binaryK, 3000, 5120}, {&binaryK, 2049, 5120}, {&binaryT, 3000, 4096},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundUpToScaleStep(c.value, *c.style), c.step) << c.value;

  // Ladder lengths and last steps.
  DisplayStyle binaryG;
  binaryG.maxUnit = 3;
  EXPECT_EQ(ScaleSteps(decimal).size(), 60u);
  EXPECT_EQ(ScaleSteps(decimal).back(), 10000000000000000000ull);
  EXPECT_EQ(ScaleSteps(binaryK).size(), 59u);
  EXPECT_EQ(ScaleSteps(binaryK).back(), 10240000000000000000ull);
  EXPECT_EQ(ScaleSteps(binaryM).size(), 60u);
  EXPECT_EQ(ScaleSteps(binaryG).size(), 61u);
  EXPECT_EQ(ScaleSteps(binaryT).size(), 62u);
  EXPECT_EQ(ScaleSteps(binaryT).back(), 10995116277760000000ull);
  DisplayStyle noUnits;  // base 1024 without units uses the decimal ladder
  EXPECT_EQ(&ScaleSteps(noUnits), &ScaleSteps(decimal));

  EXPECT_EQ(NumberDisplayScale(26, 12), NumberDisplayScale(26, 0));
}

TEST_F(FixedDecimalTest, ParseDisplayNumber) {
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseDisplayNumber(1, "  12,5 ")), 12.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseDisplayNumber(0, "  12,5 ")), 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseDisplayNumber(0, "\t-3.25\n")), -3.25);
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseDisplayNumber(32, "1")), 0);
}

}  // namespace
}  // namespace bh
