#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/CaseMapping.h"
#include "base/text/NaturalCompare.h"

namespace bh {
namespace {

TEST(CaseMapping, WholeUnicodeRange) {
  EXPECT_EQ(ToLowerUtf8("HeLLo \xC3\x89T\xC3\x89 \xCE\x91\xCE\x92 \xD0\x96"),
            "hello \xC3\xA9t\xC3\xA9 \xCE\xB1\xCE\xB2 \xD0\xB6");
  EXPECT_EQ(ToUpperUtf8("stra\xC3\x9F" "e \xC3\xA9"), "STRA\xC3\x9F" "E \xC3\x89");
  EXPECT_EQ(ToLowerUtf8("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");  // outside the BMP
  EXPECT_EQ(ToLowerUtf8("A\xFF" "B"), "a_b");
}

TEST(CaseMapping, StopsAtNul) {
  const std::string in("AB\0CD", 5);
  EXPECT_EQ(ToLowerUtf8(in), "abCD");
}

TEST(CompareNatural, Ordering) {
  EXPECT_LT(CompareNatural("file2", "file10"), 0);
  EXPECT_GT(CompareNatural("file10", "file2"), 0);
  EXPECT_EQ(CompareNatural("File1", "file1"), 0);
  EXPECT_LT(CompareNatural("\x01zeta", "alpha"), 0);
  EXPECT_GT(CompareNatural("alpha", "\x01zeta"), 0);
  EXPECT_LT(CompareNatural("\x01" "a", "\x01" "b"), 0);
  EXPECT_LT(CompareNatural("abc", "abcd"), 0);
  EXPECT_LT(CompareNatural("a99999999999999999999", "a100000000000000000000"), 0);
  EXPECT_LT(CompareNatural("\xC3\xA9" "a", "\xC3\x89" "b"), 0);

  std::vector<std::string> names = {"img12.png", "IMG2.png", "img1.png", "img10.png", "b", "A"};
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return CompareNatural(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "img1.png", "IMG2.png", "img10.png", "img12.png"}));
}

}  // namespace
}  // namespace bh
