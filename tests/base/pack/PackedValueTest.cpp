#include "base/pack/PackedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/object/PropertyMap.h"

namespace bh {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(PackedValue, WrittenForms) {
  struct Case {
    Value value;
    std::string packed;
  } cases[] = {
      {Value(""), Bytes({0x80})},
      {Value("a"), Bytes({0x60})},
      {Value("p"), Bytes({0x6F})},
      {Value("q"), Bytes({0x70})},
      {Value("z"), Bytes({0x79})},
      {Value("!"), Bytes({0x7A})},
      {Value("^"), Bytes({0x7F})},
      {Value("A"), Bytes({0x81, 0x41})},
      {Value("ab"), Bytes({0x82, 'a', 'b'})},
      {Value(std::string(15, 'x')), Bytes({0x8F}) + std::string(15, 'x')},
      {Value(std::string(16, 'x')), Bytes({0x11, 0x10}) + std::string(16, 'x')},
      {Value(std::string(300, 'x')), Bytes({0x12, 0x2C, 0x01}) + std::string(300, 'x')},
      {Value(uint32_t{0}), Bytes({0x20})},
      {Value(int32_t{0}), Bytes({0x20})},
      {Value(0ull), Bytes({0x20})},
      {Value(0ll), Bytes({0x20})},
      {Value(uint32_t{256}), Bytes({0x22, 0x00, 0x01})},
      {Value(int32_t{-1}), Bytes({0x31, 0x01})},
      {Value(std::numeric_limits<int32_t>::min()), Bytes({0x34, 0x00, 0x00, 0x00, 0x80})},
      {Value(std::numeric_limits<long long>::min()), Bytes({0x38, 0, 0, 0, 0, 0, 0, 0, 0x80})},
      {Value(std::numeric_limits<unsigned long long>::max()), Bytes({0x28, 255, 255, 255, 255, 255, 255, 255, 255})},
      {Value(BoolList{true, false, true}), Bytes({0x91, 0x03, 0xA0})},
      {Value(BoolList{}), Bytes({0x90})},
      {Value(PropertyMap()), Bytes({0x50})},
      {Value(ValueList{}), Bytes({0x40})},
      {Value(StringList{"a", "bc"}), Bytes({0xB1, 0x02, 0x60, 0x82, 'b', 'c'})},
      {Value(1.0), Bytes({0xA8, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
  };
  for (const Case& c : cases) EXPECT_EQ(PackValue(c.value), c.packed) << c.value.ToString();

  // A map is written in key order, whatever order it was filled in.
  PropertyMap map;
  map.Set(Value("user"), Value("bo"));
  map.Set(Value("id"), Value(uint32_t{7}));
  EXPECT_EQ(PackValue(Value(map)), Bytes({0x51, 0x02, 0x82, 'i', 'd', 0x21, 7, 0x84, 'u', 's', 'e', 'r', 0x82, 'b', 'o'}));
}

TEST(PackedValue, KindsWithoutAPackedFormWriteNothing) {
  for (const Value& v : {Value(), Value(ValueType::Absent), Value(ValueType::End), Value::Bool(true),
                         Value::Bool(false), Value(nullptr), Value(UInt32List{1, 2}), Value(DoubleList{1.5}),
                         Value(MapList{PropertyMap()}), Value(ValueType::Function)}) {
    std::string out = "x";
    PackValueInto(out, v);
    EXPECT_EQ(out, "x") << static_cast<int>(v.Type());
  }
  // Inside a container the counts then no longer match the items.
  const std::string packed = PackValue(Value(ValueList{Value::Bool(true)}));
  EXPECT_EQ(packed, Bytes({0x41, 0x01}));
  EXPECT_TRUE(UnpackValue(packed).IsEmpty());
}

TEST(PackedValue, EveryPackableKindRoundTrips) {
  PropertyMap inner;
  inner.Set(Value("n"), Value(-7ll));
  inner.Set(Value(uint32_t{42}), Value(StringList{"", "x", std::string(40, 'y')}));
  PropertyMap record;
  record.Set(Value("user"), Value("Zo\xC3\xAB"));
  record.Set(Value("time"), Value(1700000000ull));
  record.Set(Value("flags"), Value(BoolList{true, true, false, false, true, false, true, false, true}));
  record.Set(Value("ratio"), Value(-0.125));
  record.Set(Value("inner"), Value(inner));
  record.Set(Value("items"), Value(ValueList{Value("a"), Value(uint32_t{1}), Value(ValueList{}), Value(PropertyMap())}));

  const Value values[] = {
      Value("hello"), Value(std::string(70000, 'z')), Value(std::string("\0\xFF", 2)),
      Value(uint32_t{0xFFFFFFFF}), Value(0x100000000ull), Value(std::numeric_limits<unsigned long long>::max()),
      Value(int32_t{-1}), Value(int32_t{-0x7FFFFFFF}), Value(std::numeric_limits<long long>::min()),
      Value(3.25), Value(-0.0), Value(std::numeric_limits<double>::infinity()),
      Value(StringList{"one", "two"}), Value(BoolList(17, true)), Value(record),
  };
  for (const Value& v : values) {
    const std::string packed = PackValue(v);
    EXPECT_EQ(UnpackValue(packed), v) << v.ToString();
    EXPECT_EQ(UnpackValue(packed).Type(), v.Type()) << v.ToString();
  }
  const Value nan = UnpackValue(PackValue(Value(std::nan(""))));
  ASSERT_EQ(nan.Type(), ValueType::Double);
  EXPECT_TRUE(std::isnan(nan.AsDouble()));
}

TEST(PackedValue, IntegersComeBackInTheNarrowestKind) {
  struct Case {
    Value written;
    ValueType readType;
  } cases[] = {
      {Value(int32_t{5}), ValueType::UInt32},
      {Value(5ll), ValueType::UInt32},
      {Value(-7ll), ValueType::Int32},
      {Value(5ull), ValueType::UInt32},
      {Value(std::numeric_limits<int32_t>::min()), ValueType::Int64},
      {Value(-0x7FFFFFFFll), ValueType::Int32},
  };
  for (const Case& c : cases) {
    const Value read = UnpackValue(PackValue(c.written));
    EXPECT_EQ(read.Type(), c.readType) << c.written.ToString();
    EXPECT_EQ(read, c.written);
  }
}

TEST(PackedValue, MalformedInputReadsAsEmpty) {
  const std::string cases[] = {
      "",
      Bytes({0xC0}),
      Bytes({0xFF}),
      Bytes({0x05}),
      Bytes({0x85, 'a', 'b'}),                        // string cut short
      Bytes({0x12, 0x10}),                            // length cut short
      Bytes({0x11, 0x05, 'a'}),                       // bytes cut short
      Bytes({0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0}),       // nine number bytes
      Bytes({0xA4, 1, 2, 3, 4}),                      // double with the wrong count
      Bytes({0xA8, 1, 2, 3}),
      Bytes({0x51, 0x02, 0x60, 0x61, 0x62}),          // second value of a map cut off
      Bytes({0x51, 0x01, 0x60, 0xC0}),                // value that reads as nothing
      Bytes({0x41, 0x02, 0x60}),                      // second item missing
      Bytes({0xB1, 0x02, 0x60, 0x21, 0x05}),          // a number in a list of strings
      Bytes({0x91, 0x09, 0xFF}),                      // nine bits need two bytes
      Bytes({0x48, 255, 255, 255, 255, 255, 255, 255, 255}),  // a count no input can hold
      Bytes({0x98, 255, 255, 255, 255, 255, 255, 255, 255}),
  };
  for (const std::string& c : cases) {
    EXPECT_TRUE(UnpackValue(c).IsEmpty()) << testing::PrintToString(c);
  }
}

TEST(PackedValue, ReadingDetails) {
  // Trailing bytes are ignored, and the cursor moves past one item only.
  EXPECT_EQ(UnpackValue(Bytes({0x61, 0xFF})), Value("b"));
  const std::string two = Bytes({0x82, 'h', 'i', 0x21, 0x09});
  TextSpan cursor(two);
  EXPECT_EQ(UnpackValueAt(cursor), Value("hi"));
  EXPECT_EQ(cursor.size(), 2u);
  EXPECT_EQ(UnpackValueAt(cursor), Value(uint32_t{9}));
  EXPECT_TRUE(cursor.empty());
  EXPECT_TRUE(UnpackValueAt(cursor).IsEmpty());

  // The last of two equal keys wins.
  const Value map = UnpackValue(Bytes({0x51, 0x02, 0x60, 0x21, 0x01, 0x60, 0x21, 0x02}));
  ASSERT_EQ(map.Type(), ValueType::Map);
  EXPECT_EQ(map.GetMap().size(), 1u);
  EXPECT_EQ(map.GetMap().Get(Value("a")), Value(uint32_t{2}));

  // Numbers may be written with more bytes than needed.
  EXPECT_EQ(UnpackValue(Bytes({0x24, 5, 0, 0, 0})), Value(uint32_t{5}));
  EXPECT_EQ(UnpackValue(Bytes({0x00})).Type(), ValueType::Empty);
}

TEST(PackedValue, DeepNestingIsRefusedNotRecursedInto) {
  // Lists of one list, nested n deep around an empty list.
  auto nested = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += Bytes({0x41, 0x01});
    return s + Bytes({0x40});
  };
  EXPECT_TRUE(UnpackValue(nested(100000)).IsEmpty());
  EXPECT_FALSE(UnpackValue(nested(kMaxPackedDepth - 1)).IsEmpty());  // kMaxPackedDepth containers
  EXPECT_TRUE(UnpackValue(nested(kMaxPackedDepth)).IsEmpty());
}

}  // namespace
}  // namespace bh
