#include "base/numbers/DisplayStyle.h"

#include <gtest/gtest.h>

#include "base/text/ProcessLocale.h"
#include "tests/base/numbers/StyleSnapshot.h"

namespace bh {
namespace {

namespace k = style_key;

using Entries = std::initializer_list<std::pair<const uint32_t, Value>>;

Value I(int64_t v) { return Value(v); }
Value S(const char* s) { return Value(s); }

PropertyMap With(PropertyMap map, Entries extra) {
  for (const auto& [key, value] : extra) map.Set(Value(key), value);
  return map;
}
PropertyMap M(Entries entries) { return With(PropertyMap(), entries); }

// The usual defaults: separator ",", decimal ".", largest unit T, base 1000,
// places 0 / 1 / 2, trimming on.
PropertyMap Usual() { return M({{k::kMaxUnit, I(4)}, {k::kSeparator, S(",")}, {k::kDecimal, S(".")}}); }

class DisplayStyleTest : public ::testing::Test {
 protected:
  StyleSnapshot snapshot_;
};

TEST_F(DisplayStyleTest, UsualDefaultsTable) {
  SetUnitFlags(3);
  const DisplayStyle style = ParseDisplayStyle(Usual());
  struct Case {
    int64_t value;
    const char* number;
    const char* withSymbol;
  } cases[] = {
      {0, "0", "0 B"},
      {999, "999", "999 B"},
      {1000, "1 K", "1 KB"},
      {1010, "1.01 K", "1.01 KB"},
      {1100, "1.1 K", "1.1 KB"},
      {1536, "1.53 K", "1.53 KB"},
      {12345, "12.3 K", "12.3 KB"},
      {123456, "123 K", "123 KB"},
      {1234567, "1.23 M", "1.23 MB"},
      {1000000000000000, "1,000 T", "1,000 TB"},
      {-1234, "-1.23 K", "-1.23 KB"},
      {1999, "1.99 K", "1.99 KB"},
      {999999, "999 K", "999 KB"},
      {1009, "1 K", "1 KB"},
      {10049, "10.0 K", "10.0 KB"},
      {10009, "10 K", "10 KB"},
      {INT64_MIN, "-9,223,372 T", "-9,223,372 TB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatWithUnits(c.value, style, ByteSymbol::Without), c.number) << c.value;
    EXPECT_EQ(FormatWithUnits(c.value, style, ByteSymbol::With), c.withSymbol) << c.value;
  }
}

// Variations of the usual style, one value each.
TEST_F(DisplayStyleTest, StyleVariations) {
  struct Case {
    const char* what;
    PropertyMap map;
    uint32_t flags;
    int64_t value;
    ByteSymbol symbol;
    const char* text;
  } cases[] = {
      {"base 1024 below K", With(Usual(), {{k::kBase, I(2)}}), 0, 999, ByteSymbol::Without, "999"},
      {"base 1024 four digits", With(Usual(), {{k::kBase, I(2)}}), 0, 1000, ByteSymbol::Without, "0.97 Ki"},
      {"base 1024 one K", With(Usual(), {{k::kBase, I(2)}}), 0, 1024, ByteSymbol::Without, "1 Ki"},
      {"base 1024 1.5", With(Usual(), {{k::kBase, I(2)}}), 0, 1536, ByteSymbol::Without, "1.5 Ki"},
      {"base 1024 symbol", With(Usual(), {{k::kBase, I(2)}}), 0, 1536, ByteSymbol::With, "1.5 KiB"},
      {"base 1024 one M", With(Usual(), {{k::kBase, I(2)}}), 0, 1048576, ByteSymbol::Without, "1 Mi"},
      {"base 1024 truncates", With(Usual(), {{k::kBase, I(2)}}), 0, 1048575, ByteSymbol::Without, "0.99 Mi"},
      {"base 1024 999 Ki", With(Usual(), {{k::kBase, I(2)}}), 0, 1023999, ByteSymbol::Without, "999 Ki"},
      {"base 1024 grouping", With(Usual(), {{k::kBase, I(2)}}), 0, int64_t(1) << 62, ByteSymbol::Without,
       "4,194,304 Ti"},
      {"base 1024 smallest", With(Usual(), {{k::kBase, I(2)}}), 0, INT64_MIN, ByteSymbol::Without,
       "-8,388,608 Ti"},
      {"base 1024 omit i", With(Usual(), {{k::kBase, I(2)}}), 1, 1536, ByteSymbol::With, "1.5 KB"},
      {"small k", Usual(), 1, 1500, ByteSymbol::Without, "1.5 k"},
      {"trim off 1000", With(Usual(), {{k::kFixed, I(1)}}), 3, 1000, ByteSymbol::Without, "1.00 K"},
      {"trim off 10000", With(Usual(), {{k::kFixed, I(1)}}), 3, 10000, ByteSymbol::Without, "10.0 K"},
      {"min unit zero trimmed", With(Usual(), {{k::kMinUnit, I(1)}}), 3, 0, ByteSymbol::Without, "0 K"},
      {"min unit zero fixed", With(Usual(), {{k::kMinUnit, I(1)}, {k::kFixed, I(1)}}), 3, 0, ByteSymbol::Without,
       "0.00 K"},
      {"min unit one", With(Usual(), {{k::kMinUnit, I(1)}}), 3, 1, ByteSymbol::Without, "0.01 K"},
      {"min unit 512", With(Usual(), {{k::kMinUnit, I(1)}}), 3, 512, ByteSymbol::Without, "0.51 K"},
      {"min unit one place", With(Usual(), {{k::kMinUnit, I(1)}, {k::kPlaces1, I(1)}}), 3, 1, ByteSymbol::Without,
       "0.0 K"},
      {"min unit no places", With(Usual(), {{k::kMinUnit, I(1)}, {k::kPlaces1, I(0)}}), 3, 1, ByteSymbol::Without,
       "0 K"},
      {"min unit above max", With(Usual(), {{k::kMaxUnit, I(1)}, {k::kMinUnit, I(3)}}), 3, 5, ByteSymbol::Without,
       "0.01 K"},
      {"max unit K", With(Usual(), {{k::kMaxUnit, I(1)}}), 3, 1234567, ByteSymbol::Without, "1,234 K"},
      {"max unit none", With(Usual(), {{k::kMaxUnit, I(0)}}), 3, 1234567, ByteSymbol::Without, "1,234,567"},
      {"max unit above 4", With(Usual(), {{k::kMaxUnit, I(9)}}), 3, 1000000000000000, ByteSymbol::Without,
       "1,000 T"},
      {"places above 2", With(Usual(), {{k::kPlaces100, I(3)}}), 3, 123456, ByteSymbol::Without, "123.45 K"},
      {"compact zero", With(Usual(), {{k::kCompact, I(1)}}), 3, 0, ByteSymbol::With, "0B"},
      {"compact K", With(Usual(), {{k::kCompact, I(1)}}), 3, 1536, ByteSymbol::With, "1.53KB"},
      {"compact 1024", With(Usual(), {{k::kCompact, I(1)}, {k::kBase, I(2)}}), 0, 1024, ByteSymbol::Without, "1Ki"},
      {"swapped marks T", With(Usual(), {{k::kSeparator, S(".")}, {k::kDecimal, S(",")}}), 3,
       1123000000000000, ByteSymbol::Without, "1.123 T"},
      {"swapped marks K", With(Usual(), {{k::kSeparator, S(".")}, {k::kDecimal, S(",")}}), 3, 1234,
       ByteSymbol::Without, "1,23 K"},
      {"wrong kinds read as 0", M({{k::kMaxUnit, S("4")}, {k::kSeparator, I(44)}}), 3, 1234567, ByteSymbol::Without,
       "1234567"},
      {"unsigned and 32-bit integers", M({{k::kMaxUnit, Value(1u)}, {k::kBase, Value(int32_t{2})}}), 0, 1536,
       ByteSymbol::Without, "1.5 Ki"},
      {"other kinds read as 0", M({{k::kMaxUnit, Value(4.0)}, {k::kCompact, Value::Bool(true)}}), 3, 1234567,
       ByteSymbol::Without, "1234567"},
  };
  for (const Case& c : cases) {
    SetUnitFlags(c.flags);
    EXPECT_EQ(FormatWithUnits(c.value, ParseDisplayStyle(c.map), c.symbol), c.text) << c.what;
  }
}

TEST_F(DisplayStyleTest, ParseReadsKeysWithDefaults) {
  const DisplayStyle empty = ParseDisplayStyle({});
  EXPECT_EQ(empty.maxUnit, 0u);
  EXPECT_EQ(empty.decimalChar, '.');
  EXPECT_TRUE(empty.decimalUnits);
  EXPECT_TRUE(empty.trim);
  EXPECT_EQ(empty.places100, 0u);
  EXPECT_EQ(empty.places10, 1u);
  EXPECT_EQ(empty.placesUnder10, 2u);
  const DisplayStyle odd = ParseDisplayStyle(M({{k::kDecimal, I(1)}, {k::kPlaces10, S("x")}, {k::kBase, S("2")},
                                                {k::kFixed, S("1")}, {k::kSeparator, S("")}}));
  EXPECT_EQ(odd.decimalChar, 0);
  EXPECT_EQ(odd.places10, 0u);
  EXPECT_TRUE(odd.decimalUnits);
  EXPECT_TRUE(odd.trim);
  EXPECT_EQ(odd.thousandsSeparator, 0);
  // 64-bit integers are read through their low 32 bits.
  EXPECT_EQ(ParseDisplayStyle(M({{k::kMaxUnit, I((int64_t(1) << 32) | 2)}})).maxUnit, 2u);
  EXPECT_EQ(ParseDisplayStyle(M({{k::kMaxUnit, Value(uint64_t{0x100000003})}})).maxUnit, 3u);
  EXPECT_EQ(ParseDisplayStyle(M({{k::kMaxUnit, Value(int32_t{-1})}})).maxUnit, 4u);  // 0xFFFFFFFF
  // An Empty value stands for a missing key.
  const DisplayStyle emptyValues = ParseDisplayStyle(M({{k::kDecimal, Value()}, {k::kPlaces1, Value()}}));
  EXPECT_EQ(emptyValues.decimalChar, '.');
  EXPECT_EQ(emptyValues.placesUnder10, 2u);
}

TEST_F(DisplayStyleTest, TablesByIndex) {
  SetUnitFlags(3);
  SetNumberStyle(20, Usual());
  EXPECT_EQ(FormatNumberForDisplay(20, 1536), "1.53 K");
  EXPECT_EQ(GetNumberStyleMap(20), Usual());
  SetByteStyle(20, With(Usual(), {{k::kBase, I(2)}}));
  SetUnitFlags(kUnitFlagBigK);
  EXPECT_TRUE(ByteStyleUsesBase1024(20));
  EXPECT_EQ(FormatBytesWithSymbolForDisplay(20, 1536), "1.5 KiB");

  // Out of range.
  SetNumberStyle(32, Usual());
  EXPECT_TRUE(GetNumberStyleMap(32).empty());
  EXPECT_EQ(FormatNumberForDisplay(32, 5), "");
  EXPECT_EQ(FormatBytesForDisplay(32, 5), "");
  EXPECT_EQ(FormatBytesWithSymbolForDisplay(40, 5), "");
  EXPECT_EQ(NumberStyleDecimalChar(32), '.');
  EXPECT_FALSE(ByteStyleUsesBase1024(32));

  // A style never set gives plain digits.
  EXPECT_EQ(FormatNumberForDisplay(5, 1234567), "1234567");
  EXPECT_EQ(FormatNumberForDisplay(5, -5), "-5");
  EXPECT_EQ(FormatBytesWithSymbolForDisplay(29, 1234567), "1234567 B");
}

TEST_F(DisplayStyleTest, StartUpDefaultsFollowTheLocale) {
  const std::string separator = LocaleThousandsSeparator();
  const std::string decimal = LocaleDecimalPoint();
  const PropertyMap expected =
      M({{k::kMaxUnit, I(1)}, {k::kSeparator, Value(separator)}, {k::kDecimal, Value(decimal)}});
  EXPECT_EQ(GetByteStyleMap(0), expected);
  EXPECT_EQ(GetNumberStyleMap(1), M({{k::kDecimal, Value(decimal)}}));
  EXPECT_TRUE(GetNumberStyleMap(2).empty());
}

}  // namespace
}  // namespace bh
