// Counting in integer properties.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "web/site/SharedCallables.h"

namespace bh {
namespace {

TEST(SharedCallablesTest, AddToIntPropertyTakesEveryIntegerKind) {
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

}  // namespace
}  // namespace bh
