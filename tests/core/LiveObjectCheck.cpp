// Every core test must leave the count of live objects where it found it: a
// test that leaks a counted object, or destroys one twice, fails here.
#include <gtest/gtest.h>

#include "core/lifetime/LiveObjectCount.h"

namespace bh {
namespace {

class LiveObjectCheck : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { baseline_ = GetLiveObjectCount(); }
  // End events reach this listener before the result printer, so the failure
  // is reported with the test.
  void OnTestEnd(const ::testing::TestInfo&) override {
    EXPECT_EQ(GetLiveObjectCount(), baseline_) << "live objects leaked or destroyed twice";
  }
  uint64_t baseline_ = 0;
};

const bool kInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new LiveObjectCheck);
  return true;
}();

}  // namespace
}  // namespace bh
