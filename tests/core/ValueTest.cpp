#include "core/object/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/object/PropertyMap.h"
#include "tests/core/CountedProbe.h"

namespace bh {
namespace {

using test::Probe;

uint32_t Tag(const Value& v) { return static_cast<uint32_t>(v.Type()); }

TEST(Value, TagsOfTypedConstruction) {
  Probe obj;
  struct Case {
    Value value;
    uint32_t tag;
  };
  const Case cases[] = {
      {Value(), 0},
      {Value(ValueType::Absent), 1},
      {Value(ValueType::End), 2},
      {Value(7u), 3},
      {Value(-7), 4},
      {Value(uint64_t{7}), 5},
      {Value(int64_t{-7}), 6},
      {Value(7ull), 5},
      {Value(-7ll), 6},
      {Value(2.5), 7},
      {Value(nullptr), 8},
      {Value(static_cast<void*>(&obj)), 8},
      {Value::Word(ValueType::Reserved9, 1), 9},
      {Value::Word(ValueType::Reserved10, 1), 10},
      {Value(obj.Bar()), 11},
      {Value("abc"), 12},
      {Value(std::string("abc")), 12},
      {Value(std::string_view("abc")), 12},
      {Value(UInt32List{1}), 13},
      {Value(Int32List{1}), 14},
      {Value(UInt64List{1}), 15},
      {Value(Int64List{1}), 16},
      {Value(DoubleList{1}), 17},
      {Value(PointerList{nullptr}), 18},
      {Value(StringList{"a"}), 19},
      {Value(ObjectList{}), 20},
      {Value(PropertyMap()), 21},
      {Value(MapList(1)), 22},
      {Value(BoolList{true}), 23},
      {Value(BoolListList(1)), 24},
      {Value(ValueList{Value(1)}), 25},
      {Value(ValueFunction()), 26},
      {Value::Bool(false), 27},
      {Value::Bool(true), 28},
  };
  for (const auto& c : cases) EXPECT_EQ(Tag(c.value), c.tag) << c.tag;
}

TEST(Value, ObjectIsHeldAsItsIdentityWithOneReference) {
  Probe obj;
  {
    Value a(obj.Bar());
    EXPECT_EQ(a.AsObj(), obj.Identity());
    EXPECT_EQ(obj.count, 1);
    Value b(a);
    EXPECT_EQ(obj.count, 2);
    Value c(std::move(b));
    EXPECT_EQ(b.Type(), ValueType::Object);  // keeps its tag, holds null
    EXPECT_EQ(b.AsObj(), nullptr);
    EXPECT_EQ(obj.count, 2);
    // Made from two interfaces of one object, the Values are equal.
    EXPECT_EQ(Value(obj.Identity()), Value(obj.Bar()));
  }
  EXPECT_EQ(obj.count, 0);
  EXPECT_EQ(obj.zero_hits, 1);
}

TEST(Value, ObjectListCopyCountsEveryEntry) {
  Probe a, b, c;
  {
    ObjectList list;
    list.emplace_back(a.Identity());
    list.emplace_back(b.Identity());
    list.emplace_back(c.Identity());
    Value held(std::move(list));
    {
      Value copy(held);
      EXPECT_EQ(a.count + b.count + c.count, 6);
    }
    EXPECT_EQ(a.count + b.count + c.count, 3);
    ObjectList out = held.MoveOutObjectList();  // no count changes
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(held.Type(), ValueType::ObjectList);
    EXPECT_TRUE(held.GetObjectList().empty());
    EXPECT_EQ(a.count + b.count + c.count, 3);
  }
  EXPECT_EQ(a.count + b.count + c.count, 0);
}

TEST(Value, MoveLeavesTheSourceWithItsTagAndAnEmptyPayload) {
  Value s("abc");
  Value t(std::move(s));
  EXPECT_EQ(s.Type(), ValueType::String);
  EXPECT_EQ(s.GetString(), "");
  EXPECT_EQ(t.GetString(), "abc");

  Value m(MakePropertyMap(1u, 2u, 3u, 4u));
  Value n(std::move(m));
  EXPECT_EQ(m.Type(), ValueType::Map);
  EXPECT_TRUE(m.GetMap().empty());
  EXPECT_EQ(n.GetMap().size(), 2u);

  Value f(ValueFunction([](Value v) { return v; }));
  Value g(std::move(f));
  EXPECT_EQ(f.Type(), ValueType::Function);
  EXPECT_FALSE(f.IsTrue());
  EXPECT_TRUE(g.IsTrue());

  Value i(42);
  Value j(std::move(i));
  EXPECT_EQ(i.AsInt32(), 42);  // numbers stay
}

TEST(Value, MoveAssignmentOfObjectsExchanges) {
  Probe a, b;
  Value x(a.Identity());
  Value y(b.Identity());
  x = std::move(y);
  EXPECT_EQ(x.AsObj(), b.Identity());
  EXPECT_EQ(y.AsObj(), a.Identity());
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(b.count, 1);
}

TEST(Value, AssignOfTheSameObjectChangesNothingAndNewComesFirst) {
  Probe a, b;
  Value x(a.Identity());
  Value same(a.Identity());
  x.Assign(same);
  EXPECT_EQ(a.count, 2);
  int seen_count_of_b = -1;
  a.on_zero = [&] { seen_count_of_b = b.count; };
  same.Destroy();
  const Value holds_b(b.Identity());
  x.Assign(holds_b);
  EXPECT_EQ(seen_count_of_b, 2);  // x referenced b before it released a
}

TEST(Value, AssignmentFromInsideItsOwnPayload) {
  // The source lives inside the payload that the assignment replaces.
  Value list(ValueList{Value("first"), Value(MakePropertyMap(1u, "inner", 2u, 3u))});
  list = list.GetList()[0];
  EXPECT_EQ(list.GetString(), "first");

  Value nested(MakePropertyMap(1u, Value(ValueList{Value(7), Value(8)}), 2u, 0));
  nested = nested.GetMap().Get(1u);
  ASSERT_EQ(nested.Type(), ValueType::List);
  EXPECT_EQ(nested.GetList().size(), 2u);
  nested = nested.GetList()[1];
  EXPECT_EQ(nested.AsInt32(), 8);

  Value same_tag(ValueList{Value(ValueList{Value(1), Value(2)}), Value(3)});
  same_tag = same_tag.GetList()[0];
  EXPECT_EQ(same_tag.GetList().size(), 2u);

  Value moved(ValueList{Value("x"), Value(ValueList{Value(5)})});
  moved = std::move(moved.MutableList()[1]);
  ASSERT_EQ(moved.GetList().size(), 1u);
  EXPECT_EQ(moved.GetList()[0].AsInt32(), 5);
}

TEST(Value, DestroyEmptiesBeforeTheObjectIsReleased) {
  Probe obj;
  Value v(obj.Identity());
  ValueType seen = ValueType::True;
  obj.on_zero = [&] { seen = v.Type(); };
  v.Destroy();
  EXPECT_EQ(seen, ValueType::Empty);
  EXPECT_TRUE(v.IsEmpty());
}

TEST(Value, SwapSetStringAndSetFunction) {
  Value a("text");
  Value b(5u);
  a.Swap(b);
  EXPECT_EQ(a.AsUInt32(), 5u);
  EXPECT_EQ(b.GetString(), "text");
  Value c("other");
  b.Swap(c);
  EXPECT_EQ(b.GetString(), "other");
  EXPECT_EQ(c.GetString(), "text");

  Value s(3);
  s.SetCString("abc");
  EXPECT_EQ(s.GetString(), "abc");
  s.SetString(std::string("de"));
  EXPECT_EQ(s.GetString(), "de");
  s.SetCString(nullptr);
  EXPECT_EQ(s.Type(), ValueType::String);
  EXPECT_EQ(s.GetString(), "");

  ValueFunction fn = [](Value v) { return v; };
  Value f("x");
  f.SetFunction(std::move(fn));
  EXPECT_FALSE(fn);
  EXPECT_EQ(f.GetFunction()(Value(9)).AsInt32(), 9);
}

TEST(Value, TypedAccessorsAnswerReadOnlySharedDefaults) {
  static_assert(std::is_const_v<std::remove_reference_t<decltype(Value().GetString())>>);
  static_assert(std::is_const_v<std::remove_reference_t<decltype(Value().GetMap())>>);
  static_assert(std::is_const_v<std::remove_reference_t<decltype(Value().GetList())>>);

  const Value five(5u);
  EXPECT_EQ(five.GetString(), "");
  EXPECT_EQ(five.ToString(), "5");
  EXPECT_EQ(&Value(-1).GetMap(), &Value().GetMap());  // one default per accessor
  EXPECT_TRUE(Value(2.5).GetMap().empty());
  EXPECT_TRUE(Value(2.5).GetString().empty());
  EXPECT_TRUE(five.GetList().empty());
  EXPECT_TRUE(five.GetStringList().empty());
  EXPECT_TRUE(five.GetObjectList().empty());
  EXPECT_TRUE(five.GetUInt32List().empty());
  EXPECT_TRUE(five.GetPointerList().empty());
  EXPECT_TRUE(five.GetBoolList().empty());
  EXPECT_FALSE(five.GetFunction());
  EXPECT_EQ(five.AsInt32(), 0);  // no conversion across kinds
  EXPECT_EQ(five.AsDouble(), 0.0);

  // Writing goes through the Mutable accessors, which take the Value over.
  Value v(5u);
  v.MutableMap().Set(1u, "one");
  EXPECT_EQ(v.Type(), ValueType::Map);
  EXPECT_EQ(v.GetMap().Get(1u).GetString(), "one");
  EXPECT_TRUE(Value(7).GetMap().empty());
  v.MutableList().push_back(Value(1));
  EXPECT_EQ(v.Type(), ValueType::List);
  v.MutableString() += "abc";
  EXPECT_EQ(v.GetString(), "abc");
  EXPECT_TRUE(Value().GetString().empty());
}

TEST(Value, MoveOutListAndTakeList) {
  Value list(ValueList{Value(1), Value(2), Value(3)});
  ValueList out = list.MoveOutList();
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(list.Type(), ValueType::List);
  EXPECT_TRUE(list.MoveOutList().empty());
  EXPECT_TRUE(Value("x").MoveOutList().empty());

  EXPECT_EQ(Value::TakeList(Value(ValueList{Value(1), Value(2)})).size(), 2u);
  EXPECT_TRUE(Value::TakeList(Value()).empty());
  EXPECT_TRUE(Value::TakeList(Value(ValueType::Absent)).empty());
  ValueList one = Value::TakeList(Value("solo"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].GetString(), "solo");
  EXPECT_EQ(Value::TakeList(Value(ValueType::Function)).size(), 1u);
}

TEST(Value, ToString) {
  struct Case {
    Value value;
    const char* text;
  };
  const Case cases[] = {
      {Value(5u), "5"},
      {Value(std::numeric_limits<int32_t>::min()), "-2147483648"},
      {Value(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Value(2.0), "2"},
      {Value(3.0), "3"},
      {Value(2.5), "2.5"},
      {Value(1.234567), "1.23457"},
      {Value(0.1234567), "0.12346"},
      {Value(0.000001), "0"},
      {Value(-0.000001), "-0"},
      {Value(100.0), "100"},
      {Value(1e130), ""},
      {Value("text"), "text"},
      {Value(ValueList{Value(1)}), ""},
      {Value::Bool(true), ""},
      {Value::Bool(false), ""},
      {Value(nullptr), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToString(), c.text) << c.text;
}

TEST(Value, IsTrue) {
  Probe obj;
  struct Case {
    Value value;
    bool truth;
  };
  const Case cases[] = {
      {Value(), false},
      {Value(ValueType::Absent), false},
      {Value(ValueType::End), false},
      {Value(0u), false},
      {Value(-1), true},
      {Value(uint64_t{1} << 40), true},
      {Value(std::nan("")), true},
      {Value(-0.0), false},
      {Value(0.5), true},
      {Value(nullptr), false},
      {Value::Word(ValueType::Reserved9, 0), false},
      {Value::Word(ValueType::Reserved10, 3), true},
      {Value(obj.Identity()), true},
      {Value(static_cast<IObj*>(nullptr)), false},
      {Value(""), false},
      {Value("0"), true},
      {Value(UInt32List{}), false},
      {Value(StringList{""}), true},
      {Value(PropertyMap()), false},
      {Value(MakePropertyMap(1u, 1u)), true},
      {Value(BoolList{false}), true},
      {Value(ValueList{}), false},
      {Value(ValueFunction()), false},
      {Value(ValueFunction([](Value v) { return v; })), true},
      {Value::Bool(false), false},
      {Value::Bool(true), true},
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(c.value.IsTrue(), c.truth) << "case " << i++;
}

TEST(Value, IntegerReadersKeepTheNumberOrFallBack) {
  EXPECT_EQ(Value(5u).ToInt64Or(-1), 5);
  EXPECT_EQ(Value(-5).ToUInt64Or(9), 9u);
  EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).ToInt64Or(-1), -1);
  EXPECT_EQ(Value(int64_t{1} << 40).ToUInt32Or(7), 7u);
  EXPECT_EQ(Value(int64_t{-3}).ToInt32Or(0), -3);
  EXPECT_EQ(Value(5.0).ToInt32Or(-1), -1);
  EXPECT_EQ(Value("5").ToUInt32Or(0), 0u);
}

TEST(Value, SmallHelpers) {
  ValueList pair = MakeValuePair(Value(1), Value("b"));
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[1].GetString(), "b");

  EXPECT_EQ(ValueOr(Value(), Value(3)).AsInt32(), 3);
  EXPECT_EQ(ValueOr(Value(ValueType::Absent), Value(3)).Type(), ValueType::Absent);
  EXPECT_EQ(ValueOr(Value(""), Value(3)).Type(), ValueType::String);

  EXPECT_EQ(ValueToHex(Value(255u)), "ff");
  EXPECT_EQ(ValueToHex(Value(0u)), "0");
  EXPECT_EQ(ValueToHex(Value(-1)), "ffffffffffffffff");
  EXPECT_EQ(ValueToHex(Value(uint64_t{0xABCDEF0123})), "abcdef0123");
  EXPECT_EQ(ValueToHex(Value("\x01\xab")), "01AB");
  EXPECT_EQ(ValueToHex(Value(2.0)), "");

  std::string got;
  Value handler = ToValueHandler(std::function<void(Value)>([&](Value v) { got = v.GetString(); }));
  Value answer = handler.GetFunction()(Value("passed"));
  EXPECT_EQ(got, "passed");
  EXPECT_TRUE(answer.IsEmpty());
  int calls = 0;
  Value plain = ToValueHandler(std::function<void()>([&] { ++calls; }));
  EXPECT_TRUE(plain.GetFunction()(Value(1)).IsEmpty());
  EXPECT_EQ(calls, 1);
  Value none = ToValueHandler(std::function<void(Value)>());
  EXPECT_EQ(none.Type(), ValueType::Function);
  EXPECT_FALSE(none.IsTrue());
  EXPECT_THROW(none.GetFunction()(Value()), std::bad_function_call);
}

}  // namespace
}  // namespace bh
