#include "core/object/PropertyMap.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/core/CountedProbe.h"

namespace bh {
namespace {

using test::Probe;

enum class Setter { Set, SetById, SetByName };

// Stores `value` under key 5 (or the name "five") of a map that already has
// an entry there or not, through one of the three setters.
PropertyMap StoreThrough(Setter setter, bool present, const Value& value) {
  PropertyMap map;
  const Value key = setter == Setter::SetByName ? Value("five") : Value(5u);
  if (present) map.Set(key, "old");
  switch (setter) {
    case Setter::Set: map.Set(key, value); break;
    case Setter::SetById: map.SetById(5, value); break;
    case Setter::SetByName: map.SetByName("five", value); break;
  }
  return map;
}

TEST(PropertyMap, TheThreeEraseRules) {
  // Set erases on Absent and stores Empty; SetById and SetByName erase on
  // Empty and store Absent.
  struct Case {
    Setter setter;
    bool present;
    ValueType given;
    size_t size_after;
    ValueType stored;  // of the entry, when one is left
  };
  const Case cases[] = {
      {Setter::Set, true, ValueType::Absent, 0, ValueType::Absent},
      {Setter::Set, false, ValueType::Absent, 0, ValueType::Absent},
      {Setter::Set, true, ValueType::Empty, 1, ValueType::Empty},
      {Setter::Set, false, ValueType::Empty, 1, ValueType::Empty},
      {Setter::SetById, true, ValueType::Empty, 0, ValueType::Empty},
      {Setter::SetById, false, ValueType::Empty, 0, ValueType::Empty},
      {Setter::SetById, true, ValueType::Absent, 1, ValueType::Absent},
      {Setter::SetById, false, ValueType::Absent, 1, ValueType::Absent},
      {Setter::SetByName, true, ValueType::Empty, 0, ValueType::Empty},
      {Setter::SetByName, false, ValueType::Empty, 0, ValueType::Empty},
      {Setter::SetByName, true, ValueType::Absent, 1, ValueType::Absent},
      {Setter::SetByName, false, ValueType::Absent, 1, ValueType::Absent},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    PropertyMap map = StoreThrough(c.setter, c.present, Value(c.given));
    EXPECT_EQ(map.size(), c.size_after);
    if (c.size_after) {
      EXPECT_EQ(map.begin()->second.Type(), c.stored);
    }
  }
}

TEST(PropertyMap, GetTellsMissingFromEmpty) {
  PropertyMap map;
  map.Set(1u, Value());
  EXPECT_EQ(map.Get(1u).Type(), ValueType::Empty);
  EXPECT_EQ(map.Get(2u).Type(), ValueType::Absent);
  map.Set(1u, Value(ValueType::Absent));
  EXPECT_EQ(map.Get(1u).Type(), ValueType::Absent);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.GetById(2).Type(), ValueType::Empty);
}

TEST(PropertyMap, SettersAnswerTheFormerValue) {
  PropertyMap map;
  EXPECT_TRUE(map.SetByName("title", "first").IsEmpty());
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.SetByName("title", "second").GetString(), "first");
  EXPECT_EQ(map.SetByName(std::string("title"), Value()).GetString(), "second");
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(map.SetByName("title", Value()).IsEmpty());

  EXPECT_TRUE(map.SetById(7, 70).IsEmpty());
  EXPECT_EQ(map.SetById(7, Value()).AsInt32(), 70);
  EXPECT_TRUE(map.empty());

  // The id finds a key of the same number stored with another integer kind.
  map.Set(int64_t{5}, "int64 key");
  EXPECT_EQ(map.SetById(5, "replaced").GetString(), "int64 key");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->first.Type(), ValueType::Int64);
  EXPECT_EQ(map.GetById(5).GetString(), "replaced");
}

TEST(PropertyMap, KeysMatchByNumberNotAcrossKinds) {
  PropertyMap map;
  map.Set(5u, "five");
  EXPECT_EQ(map.Get(int64_t{5}).GetString(), "five");
  EXPECT_EQ(map.Get(5).GetString(), "five");
  EXPECT_TRUE(map.Get(5.0).IsAbsent());
  EXPECT_TRUE(map.Get("5").IsAbsent());

  map.Set(BH_ID("width"), 100);
  EXPECT_TRUE(map.GetByName("width").IsEmpty());  // the name is not its id
  map.Set("width", 200);
  EXPECT_EQ(map.GetByName("width").AsInt32(), 200);
  EXPECT_EQ(map.GetById(BH_ID("width")).AsInt32(), 100);
  EXPECT_TRUE(map.GetByName("widt").IsEmpty());
  EXPECT_TRUE(map.GetByName("width ").IsEmpty());
  EXPECT_EQ(map.GetByName(std::string("width")).AsInt32(), 200);
}

TEST(PropertyMap, MissesNeverInsertNorHandOutWritableDefaults) {
  static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<PropertyMap&>().GetByName("x"))>>);
  static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<PropertyMap&>().GetById(1))>>);
  static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<PropertyMap&>().Get(1))>>);
  PropertyMap map;
  map.Set("present", 1);
  const Value& miss = map.GetByName("missing");
  EXPECT_TRUE(miss.IsEmpty());
  EXPECT_EQ(&miss, &map.GetByName("other"));
  EXPECT_EQ(map.size(), 1u);
  // In-place changes go through Find, which answers null on a miss.
  EXPECT_EQ(map.FindByName("missing"), nullptr);
  EXPECT_EQ(map.FindById(3), nullptr);
  map.FindByName("present")->MutableString() = "changed";
  EXPECT_EQ(map.GetByName("present").GetString(), "changed");
  EXPECT_EQ(map.size(), 1u);
}

TEST(PropertyMap, IteratesInValueOrder) {
  PropertyMap map;
  map.Set("b", 1);
  map.Set(7u, 2);
  map.Set(-1, 3);
  map.Set(0.5, 4);
  map.Set("\xC3\xA9", 5);
  map.Set("a", 6);
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key.ToString());
  EXPECT_EQ(keys, (std::vector<std::string>{"-1", "7", "0.5", "a", "b", "\xC3\xA9"}));
}

TEST(PropertyMap, MakePropertyMapSetsPairsInOrder) {
  PropertyMap map = MakePropertyMap(1u, "one", 2u, Value(ValueType::Absent), 3u, "three", 1u, "uno", 4u, Value());
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.Get(1u).GetString(), "uno");
  EXPECT_TRUE(map.Get(2u).IsAbsent());
  EXPECT_TRUE(map.Get(4u).IsEmpty());
  EXPECT_TRUE(MakePropertyMap().empty());
}

TEST(PropertyMap, CopyIsDeepAndDestructionReleasesObjects) {
  Probe obj;
  {
    PropertyMap map;
    map.Set(1u, Value(obj.Identity()));
    map.Set(obj.Identity(), "object as key");
    EXPECT_EQ(obj.count, 2);
    PropertyMap copy = map;
    EXPECT_EQ(obj.count, 4);
    copy.Set(2u, "only in copy");
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(copy.Get(obj.Identity()).GetString(), "object as key");
    PropertyMap moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(obj.count, 4);
    EXPECT_TRUE(map == map);
    EXPECT_FALSE(map == moved);
  }
  EXPECT_EQ(obj.count, 0);
}

TEST(PropertyMap, AssignmentFromANestedMap) {
  PropertyMap map = MakePropertyMap(1u, Value(MakePropertyMap(10u, "inner", 11u, Value(MakePropertyMap(12u, "deep")))),
                                    2u, "outer");
  map = map.Get(1u).GetMap();
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.Get(10u).GetString(), "inner");
  PropertyMap& deep = map.FindById(11)->MutableMap();
  map = std::move(deep);
  EXPECT_EQ(map.Get(12u).GetString(), "deep");
}

TEST(PropertyMap, NaNKeyIsFoundAgain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PropertyMap map;
  map.Set(1.0, "one");
  map.Set(nan, "nan");
  map.Set(2.0, "two");
  map.Set(0.5, "half");
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(map.Get(nan).GetString(), "nan");
  EXPECT_EQ(map.Get(1.0).GetString(), "one");
  EXPECT_EQ(map.Get(2.0).GetString(), "two");
  map.Set(nan, "nan again");
  EXPECT_EQ(map.size(), 4u);
}

TEST(PropertyMap, EntryLevelEditsForPropertyStores) {
  PropertyMap map;
  Value& slot = map.FindOrInsert(9u);
  EXPECT_TRUE(slot.IsEmpty());
  slot = "nine";
  EXPECT_EQ(&map.FindOrInsert(int64_t{9}), &slot);
  EXPECT_EQ(map.Exchange("k", "v").Type(), ValueType::Empty);
  EXPECT_EQ(map.Exchange("k", Value()).GetString(), "v");
  EXPECT_EQ(map.Take(9u).GetString(), "nine");
  EXPECT_TRUE(map.Take(9u).IsEmpty());
  EXPECT_FALSE(map.Erase(9u));
  EXPECT_TRUE(map.empty());
}

// A stand-in for the value-stream writer: records each value and refuses
// the kinds the stream cannot carry.
struct UnstreamableType : std::runtime_error {
  UnstreamableType() : std::runtime_error("unstreamable") {}
};
struct RecordingWriter {
  void WriteValue(const Value& v) {
    switch (v.Type()) {
      case ValueType::Object:
      case ValueType::Function: throw UnstreamableType();
      case ValueType::Map:
        written.push_back("map");
        WriteValueMap(*this, v.GetMap());
        return;
      case ValueType::End: written.push_back("end"); return;
      default: written.push_back(v.ToString());
    }
  }
  std::vector<std::string> written;
};

TEST(PropertyMap, WriteValueMap) {
  using Texts = std::vector<std::string>;
  {
    RecordingWriter writer;
    WriteValueMap(writer, PropertyMap());
    EXPECT_EQ(writer.written, Texts{"end"});
  }
  {
    RecordingWriter writer;
    WriteValueMap(writer, MakePropertyMap(2u, "b", 1u, "a"));
    EXPECT_EQ(writer.written, (Texts{"1", "a", "2", "b", "end"}));
  }
  {
    RecordingWriter writer;
    WriteValueMap(writer, MakePropertyMap(1u, Value(MakePropertyMap(3u, "x"))));
    EXPECT_EQ(writer.written, (Texts{"1", "map", "3", "x", "end", "end"}));
  }
  {
    Probe obj;
    RecordingWriter writer;
    EXPECT_THROW(WriteValueMap(writer, MakePropertyMap(1u, "a", 2u, Value(obj.Identity()))), UnstreamableType);
    EXPECT_EQ(writer.written, (Texts{"1", "a", "2"}));
  }
}

}  // namespace
}  // namespace bh
