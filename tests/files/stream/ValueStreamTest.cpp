#include "files/stream/ValueStream.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "files/stream/MemoryStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"

namespace bh {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

std::string Written(const Value& value) {
  MemoryStream stream;
  ValueWriter writer(stream);
  writer.WriteValue(value);
  return stream.Buffer();
}

Value ReadBack(const std::string& bytes) {
  MemoryStream stream(bytes);
  ValueReader reader(stream);
  Value value = reader.ReadValue();
  EXPECT_EQ(stream.GetReadableBytes(), 0u);
  return value;
}

TEST(ValueStreamTest, WorkedExamples) {
  EXPECT_EQ(Written(Value(uint32_t{5})), Bytes({0x05, 0x05, 0, 0, 0}));
  EXPECT_EQ(Written(Value(int32_t{-1})), Bytes({0x04, 0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(Written(Value("abc")), Bytes({0x09, 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(Written(Value(PropertyMap())), Bytes({0x0f, 0x03}));
  PropertyMap one;
  one.Set(Value(uint32_t{1}), Value());
  EXPECT_EQ(Written(Value(one)), Bytes({0x0f, 0x05, 1, 0, 0, 0, 0x01, 0x03}));
  EXPECT_EQ(Written(Value(BoolList{true, false, true})), Bytes({0x11, 3, 0, 0, 0, 0, 0, 0, 0, 0x05}));
  EXPECT_EQ(Written(Value("")), Bytes({0x09, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Written(Value(BoolList(8, true))).size(), 1u + 8u + 1u);
  EXPECT_EQ(Written(Value(BoolList(9, true))).size(), 1u + 8u + 2u);

  MemoryStream stream;
  ValueWriter writer(stream);
  writer.WriteValueMap(PropertyMap());
  EXPECT_EQ(stream.Buffer(), Bytes({0x03}));
}

TEST(ValueStreamTest, EveryCodeRoundTrips) {
  PropertyMap inner;
  inner.Set(Value("k"), Value(int64_t{-7}));
  inner.Set(Value(uint32_t{9}), Value(StringList{"a", "", "c"}));
  PropertyMap second;
  second.Set(Value(int32_t{1}), Value(2.5));
  const Value values[] = {
      Value(),
      Value(ValueType::Absent),
      Value(int32_t{std::numeric_limits<int32_t>::min()}),
      Value(uint32_t{0xfedcba98u}),
      Value(int64_t{std::numeric_limits<int64_t>::min()}),
      Value(uint64_t{0xfedcba9876543210u}),
      Value(-0.125),
      Value(std::numeric_limits<double>::infinity()),
      Value(std::string("bytes\0with\xffnul", 14)),
      Value(UInt32List{0, 1, 0xffffffffu}),
      Value(UInt64List{0, 0xffffffffffffffffu}),
      Value(Int32List{-1, 0, 7}),
      Value(Int64List{-1, std::numeric_limits<int64_t>::max()}),
      Value(StringList{"x", "", "yz"}),
      Value(StringList{}),
      Value(inner),
      Value(MapList{inner, second}),
      Value(BoolList{}),
      Value(BoolList{true, true, false, false, true, false, true, true, true, false, true}),
      Value(ValueList{Value(uint32_t{1}), Value("two"), Value(ValueList{}), Value(inner)}),
  };
  for (const Value& value : values) {
    const Value back = ReadBack(Written(value));
    EXPECT_EQ(back.Type(), value.Type()) << static_cast<int>(value.Type());
    EXPECT_TRUE(back == value) << static_cast<int>(value.Type());
  }
  const Value nan = ReadBack(Written(Value(std::nan(""))));
  EXPECT_TRUE(std::isnan(nan.AsDouble()));
}

TEST(ValueStreamTest, ReaderFailures) {
  EXPECT_THROW(ReadBack(""), IStrm::EndException);
  EXPECT_THROW(ReadBack(Bytes({0x03})), IStrm::EndOfSequenceException);
  for (int code : {0x00, 0x13, 0x20, 0xff}) EXPECT_THROW(ReadBack(Bytes({code})), IStrm::UnstreamableTypeException);
  EXPECT_THROW(ReadBack(Bytes({0x05, 1, 2})), IStrm::EndException);
  EXPECT_THROW(ReadBack(Bytes({0x09, 5, 0, 0, 0, 0, 0, 0, 0, 'a'})), IStrm::EndException);
  // A huge announced count fails at the end of the data, not in allocation.
  EXPECT_THROW(ReadBack(Bytes({0x0a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 1, 0, 0, 0})),
               IStrm::EndException);
  EXPECT_THROW(ReadBack(Bytes({0x11, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 1})), IStrm::EndException);
  // Nesting deeper than any stored value is refused, not recursed into.
  EXPECT_THROW(ReadBack(std::string(100000, '\x12')), IStrm::UnstreamableTypeException);
}

TEST(ValueStreamTest, MapRules) {
  // The key 1 twice: the first pair wins.
  const std::string twice = Bytes({0x05, 1, 0, 0, 0, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 'a',
                                   0x05, 1, 0, 0, 0, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 'b', 0x03});
  MemoryStream stream(twice);
  ValueReader reader(stream);
  const PropertyMap map = reader.ReadValueMap();
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.GetById(1).GetString(), "a");
  EXPECT_EQ(stream.GetReadableBytes(), 0u);
  // A key without its value is dropped and ends the map.
  MemoryStream dangling(Bytes({0x05, 2, 0, 0, 0, 0x03, 0x01}));
  ValueReader danglingReader(dangling);
  EXPECT_TRUE(danglingReader.ReadValueMap().empty());
  EXPECT_EQ(dangling.GetReadableBytes(), 1u);
  // Integer keys of any kind find their entry.
  PropertyMap ids;
  ids.Set(Value(uint64_t{BH_ID("name")}), Value("x"));
  EXPECT_EQ(ReadBack(Written(Value(ids))).GetMap().GetById(BH_ID("name")).GetString(), "x");
}

TEST(ValueStreamTest, LongListsWithoutReservation) {
  UInt32List numbers(300000);
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<uint32_t>(i * 2654435761u);
  EXPECT_TRUE(ReadBack(Written(Value(numbers))) == Value(numbers));
  BoolList bits(70001);
  for (size_t i = 0; i < bits.size(); i += 3) bits[i] = true;
  EXPECT_TRUE(ReadBack(Written(Value(bits))) == Value(bits));
}

TEST(ValueStreamTest, UnstreamableKindsAfterWhatWasWritten) {
  PropertyMap map;
  map.Set(Value(uint32_t{1}), Value("first"));
  map.Set(Value(uint32_t{2}), Value(ValueFunction([](Value v) { return v; })));
  MemoryStream stream;
  ValueWriter writer(stream);
  EXPECT_THROW(writer.WriteValue(Value(map)), IStrm::UnstreamableTypeException);
  // The map's code, the first entry and the second entry's key stay written.
  EXPECT_EQ(stream.Buffer(), Bytes({0x0f, 0x05, 1, 0, 0, 0, 0x09, 5, 0, 0, 0, 0, 0, 0, 0, 'f', 'i', 'r', 's', 't',
                                    0x05, 2, 0, 0, 0}));
  EXPECT_THROW(writer.WriteValue(Value(DoubleList{1.0})), IStrm::UnstreamableTypeException);
  EXPECT_THROW(writer.WriteValue(Value::Bool(true)), IStrm::UnstreamableTypeException);
  EXPECT_THROW(writer.WriteValue(Value(ValueList{Value(PointerList{})})), IStrm::UnstreamableTypeException);
}

// Values through the verified blocks, as the statistics stores keep them.
TEST(ValueStreamTest, MapsThroughVerifiedBlocks) {
  PropertyMap store;
  for (uint32_t i = 0; i < 2000; ++i) store.Set(Value(i), Value(std::string(i % 50, 'v')));
  MemoryStream medium;
  {
    StreamSHA1HashVerifier verifier(medium, "stats", 16384);
    ValueWriter writer(verifier);
    writer.WriteValueMap(store);
    verifier.Flush();
  }
  MemoryStream copy(medium.Buffer());
  StreamSHA1HashVerifier verifier(copy, "stats", 16384);
  ValueReader reader(verifier);
  EXPECT_TRUE(reader.ReadValueMap() == store);
  std::string damaged = medium.Buffer();
  damaged[100] = static_cast<char>(damaged[100] ^ 1);
  MemoryStream bad(damaged);
  StreamSHA1HashVerifier badVerifier(bad, "stats", 16384);
  ValueReader badReader(badVerifier);
  EXPECT_THROW(badReader.ReadValueMap(), StreamSHA1HashVerifier::StreamHashFailException);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST(ValueStreamTest, DocumentedEncodingsAndStorability) {
  PropertyMap a;
  a.Set(Value("a"), Value(int32_t{2}));
  struct Case {
    Value value;
    std::string bytes;
  } cases[] = {
      {Value(uint32_t{1}), Bytes({0x05, 1, 0, 0, 0})},
      {Value(a), Bytes({0x0f, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 'a', 0x04, 2, 0, 0, 0, 0x03})},
      {Value(ValueList{}), Bytes({0x12, 0x03})},
      {Value(MapList{a}), Bytes({0x10, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 'a', 0x04, 2, 0, 0, 0, 0x03, 0x03})},
      {Value(BoolList(9, true)), Bytes({0x11, 9, 0, 0, 0, 0, 0, 0, 0, 0xff, 0x01})},
      {Value(UInt32List{}), Bytes({0x0a, 0, 0, 0, 0, 0, 0, 0, 0})},
      {Value(StringList{}), Bytes({0x0e, 0, 0, 0, 0, 0, 0, 0, 0})},
      {Value(BoolList{}), Bytes({0x11, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written(c.value), c.bytes) << static_cast<int>(c.value.Type());
    EXPECT_TRUE(ReadBack(c.bytes) == c.value) << static_cast<int>(c.value.Type());
    EXPECT_TRUE(IsStorable(c.value));
  }
  PropertyMap withObject;
  withObject.Set(Value("o"), Value(nullptr));
  const Value notStorable[] = {Value(ValueType::Absent), Value(ValueType::End), Value(nullptr),
                               Value(DoubleList{1.0}), Value(withObject), Value(ValueList{Value(nullptr)}),
                               Value(ValueFunction([](Value v) { return v; }))};
  for (const Value& v : notStorable) EXPECT_FALSE(IsStorable(v)) << static_cast<int>(v.Type());
  // Tags 0 to 2 inside a list pass the test.
  EXPECT_TRUE(IsStorable(Value(ValueList{Value(), Value(ValueType::Absent)})));
}

}  // namespace
}  // namespace bh
