#include <gtest/gtest.h>

#include "net/geo/CountryTable.h"

namespace bh {
namespace {

TEST(CountryTableTest, TextsOfIndexes) {
  EXPECT_EQ(CountryCount(), 256u);
  EXPECT_EQ(CountryCode(80), "US");
  EXPECT_EQ(CountryName(80), "United States");
  EXPECT_EQ(CountryCode(237), "EU");
  EXPECT_EQ(CountryName(179), "Curaçao");
  EXPECT_EQ(CountryCode(255), "??");
  EXPECT_EQ(CountryName(255), "Unknown");
  EXPECT_EQ(CountryCode(240), "");
  EXPECT_EQ(CountryFlag(240), "");
  EXPECT_EQ(CountryCode(99 + 256), "DE") << "only the low 8 bits count";
  EXPECT_EQ(CountryFlag(99), "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");

  struct Case {
    const char* code;
    bool known;
  };
  for (const Case& c : {Case{"us", true}, Case{"US", true}, Case{"eU", true}, Case{"??", false},
                        Case{"USA", false}, Case{"", false}, Case{"U", false}}) {
    EXPECT_EQ(IsKnownCountryCode(c.code), c.known) << '"' << c.code << '"';
  }
}

TEST(CountryTableTest, AddressesFindTheirRanges) {
  struct Case {
    const char* address;
    const char* code;
  };
  const Case cases[] = {
      {"0.0.0.0", "??"},       {"127.0.0.1", "??"},       {"10.1.2.3", "??"},     {"192.168.1.1", "??"},
      {"169.254.3.4", "??"},   {"172.16.9.9", "??"},      {"224.0.0.1", "??"},    {"255.255.255.255", "??"},
      {"1.0.0.1", "AU"},       {"1.0.1.1", "CN"},         {"2002:c0a8:0101::", "??"},
      {"::", "??"},            {"::1", "??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountryCodeOfAddress(ParseAddress(c.address, 80)), c.code) << c.address;
  }
  // Allocated IPv6 space has countries; which one depends on the data set.
  EXPECT_TRUE(IsKnownCountryCode(CountryCodeOfAddress(ParseAddress("2001:200::1", 0))));
  EXPECT_TRUE(IsKnownCountryCode(CountryCodeOfAddress(ParseAddress("2a00:1450::1", 0))));
  // Teredo: the embedded IPv4 address is stored inverted.
  PackedAddress teredo = ParseAddress("2001:0:4136:e378:8000:63bf:3f57:fe94", 0);
  EXPECT_EQ(CountryIndexOfAddress(teredo), CountryIndexOfAddress(ParseAddress("192.168.1.107", 0)));
  PackedAddress sixToFour = ParseAddress("2002:0101:0101::", 0);
  EXPECT_EQ(CountryIndexOfAddress(sixToFour), CountryIndexOfAddress(ParseAddress("1.1.1.1", 0)));

  for (std::string odd : {std::string(5, '\1'), std::string(16, '\1'), std::string()}) {
    EXPECT_EQ(CountryIndexOfAddress(odd), kUnknownCountry);
    EXPECT_EQ(CountryNameOfAddress(odd), "Unknown");
    EXPECT_EQ(CountryFlagOfAddress(odd), "");
  }
}

TEST(CountryTableTest, RangesOfACountryAreContiguousRuns) {
  EXPECT_EQ(CountryAddressRanges("XX").size(), 0u);
  EXPECT_EQ(CountryAddressRanges("").size(), 0u);
  PropertyMap ranges = CountryAddressRanges("jp");
  ASSERT_GT(ranges.size(), 0u);
  size_t checked = 0;
  for (const auto& [start, end] : ranges) {
    const std::string& s = start.GetString();
    const std::string& e = end.GetString();
    ASSERT_EQ(s.size(), e.size());
    ASSERT_TRUE(s.size() == 4 || s.size() == 16);
    EXPECT_LT(s, e);
    if (checked++ < 50) {
      EXPECT_EQ(CountryCodeOfAddress(PackAddress(s, 0)), "JP");
      EXPECT_NE(CountryCodeOfAddress(PackAddress(e, 0)), "JP") << "the next range is another country";
    }
  }
}

}  // namespace
}  // namespace bh
