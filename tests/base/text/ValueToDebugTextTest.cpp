#include "base/text/ValueToDebugText.h"

#include <gtest/gtest.h>

#include "core/object/PropertyMap.h"
#include "core/object/Value.h"

namespace bh {
namespace {

TEST(ValueToDebugText, SpellsOutNumbersTextsListsAndMaps) {
  PropertyMap map;
  map.Set(Value(uint32_t(2)), Value(ValueList{Value(int32_t(3)), Value(int32_t(4))}));
  map.Set(Value(uint32_t(1)), Value("a"));
  struct Case {
    Value value;
    std::string text;
  };
  const Case cases[] = {
      {Value(map), "{1=a,2=[3,4]}"},
      {Value(uint32_t(4'000'000'000u)), "4000000000"},
      {Value(int32_t(-2147483647 - 1)), "-2147483648"},
      {Value(uint64_t(18'446'744'073'709'551'615ull)), "18446744073709551615"},
      {Value(int64_t(-5)), "-5"},
      {Value("tab\there\r\nend\x01"), "tab    here__end_"},
      {Value(StringList{"x", "y\nz"}), "[x,y_z]"},
      {Value(ValueList{}), "[]"},
      {Value(PropertyMap{}), "{}"},
      {Value(ValueList{Value(PropertyMap{}), Value(ValueList{Value(1.5)})}), "[{},[]]"},
      {Value(1.5), ""},
      {Value(ValueType::True), ""},
      {Value(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueToDebugText(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace bh
