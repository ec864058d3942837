// Pending-step handles, integer property counting and Value callables.
#include <gtest/gtest.h>

#include <memory>

#include "core/object/SmallCallables.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"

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

TEST(SmallCallables, AddToIntPropertyTakesEveryIntegerKind) {
  CreatedObject made = MakeObject<PropertyObject>(PropertyMap(), ConstructionStack{});
  IProp* prop = CastTo<IProp>(made.object.Get());
  ASSERT_TRUE(prop);
  const struct {
    Value start;
    int64_t delta;
    int64_t sum;
  } table[] = {
      {Value(), 5, 5},                      // absent
      {Value("12"), 5, 5},                  // a string counts as nothing
      {Value(2.5), 1, 1},                   // so does a double
      {Value(uint32_t{0xffffffff}), 1, 0x100000000},  // zero-extended
      {Value(int32_t{-3}), 1, -2},          // sign-extended
      {Value(uint64_t{7}), -10, -3},
      {Value(int64_t{INT64_MAX}), 1, INT64_MIN},  // wraps
  };
  const Value key("n");
  for (const auto& row : table) {
    prop->Set(key, row.start);
    EXPECT_EQ(AddToIntProperty(*prop, key, row.delta), row.sum);
    const Value stored = prop->Get(key);
    EXPECT_EQ(stored.Type(), ValueType::Int64);
    EXPECT_EQ(stored.AsInt64(), row.sum);
  }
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
