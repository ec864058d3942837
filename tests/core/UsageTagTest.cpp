#include "core/usage/AllocCategoryScope.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/usage/UsageTag.h"

namespace bh {
namespace {

class UsageTagTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetUsageTagsOn(false);
    SetUsageTag(kNoUsageTag, kNoUsageTag);
  }
};

TEST_F(UsageTagTest, AThreadStartsWithNoTag) {
  uint16_t tag = 0;
  std::thread([&] { tag = GetUsageTag(); }).join();
  EXPECT_EQ(tag, 0xFFFF);
}

TEST_F(UsageTagTest, WithTagsOffAScopeChangesNothing) {
  SetUsageTag(3, 5);
  {
    AllocCategoryScope scope(15, 8);
    EXPECT_EQ(GetUsageTag(), 0x0503);
  }
  EXPECT_EQ(GetUsageTag(), 0x0503);
}

TEST_F(UsageTagTest, NestedScopesRestoreInReverseOrder) {
  SetUsageTagsOn(true);
  SetUsageTag(3, kNoUsageTag);
  {
    AllocCategoryScope outer(14, 1);
    EXPECT_EQ(GetUsageTag(), 0x010E);
    {
      AllocCategoryScope inner(15, 8);
      EXPECT_EQ(GetUsageTag(), 0x080F);
    }
    EXPECT_EQ(GetUsageTag(), 0x010E);
  }
  EXPECT_EQ(GetUsageTag(), 0xFF03);
}

TEST_F(UsageTagTest, TheEndOfAScopeReadsTheFlagAgain) {
  SetUsageTag(2, 2);
  {
    AllocCategoryScope scope(9, 2);  // tags off: no switch
    SetUsageTagsOn(true);
    SetUsageTag(7, 7);
  }
  EXPECT_EQ(GetUsageTag(), 0x0202);  // on at the end: the saved pair returns
}

TEST_F(UsageTagTest, WorkRunByTheLoopsIsTaggedWithCategoryZero) {
  SetUsageTagsOn(true);
  uint16_t during = 0;
  RunUnderWorkTag([&] { during = GetUsageTag(); });
  EXPECT_EQ(during, 0xFF00);
  EXPECT_EQ(GetUsageTag(), 0xFFFF);
}

}  // namespace
}  // namespace bh
