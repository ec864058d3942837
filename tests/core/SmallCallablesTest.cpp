// Pending-step handles and Value callables.
#include <gtest/gtest.h>

#include <memory>

#include "core/object/SmallCallables.h"

namespace bh {
namespace {

TEST(SmallCallables, InvokeOnceAndResetRunsTheTargetOnce) {
  int runs = 0;
  std::function<void()> handle = [&] { ++runs; };
  InvokeOnceAndReset(handle);
  InvokeOnceAndReset(handle);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(handle);

  std::function<void()> empty;
  InvokeOnceAndReset(empty);
  EXPECT_FALSE(empty);

  // A target that reaches its own handle finds it already empty.
  std::function<void()> self;
  bool sawEmpty = false;
  self = [&] { sawEmpty = !self; };
  InvokeOnceAndReset(self);
  EXPECT_TRUE(sawEmpty);
}

TEST(SmallCallables, ValueCallableSharesItsTarget) {
  int runs = 0;
  auto target = std::make_shared<std::function<void()>>([&] { ++runs; });
  ValueFunction fn = MakeValueCallable(target);
  target.reset();
  EXPECT_TRUE(fn(Value("ignored")).IsEmpty());
  EXPECT_EQ(runs, 1);

  ValueFunction emptyTarget = MakeValueCallable(std::make_shared<std::function<void()>>());
  EXPECT_THROW(emptyTarget(Value()), std::bad_function_call);
}

}  // namespace
}  // namespace bh
