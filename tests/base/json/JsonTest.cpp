#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/json/JSONParsingException.h"
#include "base/json/JsonReader.h"
#include "base/json/JsonWriter.h"
#include "core/object/PropertyMap.h"

namespace bh {
namespace {

using namespace std::string_literals;

// Position of the failure, or -1 when the text reads.
long FailureAt(const std::string& text, TopLevelKeys keys = TopLevelKeys::AsWritten) {
  try {
    ParseJson(text, keys);
  } catch (const JSONParsingException& e) {
    return e.Position() - text.data();
  }
  return -1;
}

TEST(Json, ReaderLeniency) {
  std::string text = " \x01\x1F\n ";
  JsonCursor c{text.data(), text.data() + text.size()};
  EXPECT_TRUE(ParseJson(c).IsEmpty());
  EXPECT_EQ(c.current, c.end);

  EXPECT_EQ(ParseJson("[]"s), Value(ValueList{}));
  EXPECT_EQ(ParseJson("[ \n\t ]"s), Value(ValueList{}));
  EXPECT_EQ(ParseJson("{ \r\n }"s), Value(PropertyMap()));

  const Value upper = ParseJson(R"({"B":1,"B":2,"Inner":{"KeepMe":true}})"s, TopLevelKeys::LowerCase);
  const PropertyMap& top = upper.GetMap();
  EXPECT_EQ(top.size(), 2u);
  EXPECT_EQ(top.GetByName("b"), Value(2ll));
  EXPECT_EQ(top.GetByName("inner").GetMap().GetByName("KeepMe"), Value::Bool(true));

  // A bare number ends only at a blank, ',', ']' or '}', so a number key
  // needs a blank before its colon.
  EXPECT_EQ(FailureAt(R"({1:"one"})"s), 2);
  const Value numberKey = ParseJson(R"({1 :"one",[2]:null,true:false})"s);
  EXPECT_EQ(numberKey.GetMap().Get(Value(1)).GetString(), "one");
  EXPECT_EQ(numberKey.GetMap().Get(Value(ValueList{Value(2ll)})).Type(), ValueType::Pointer);
  EXPECT_EQ(numberKey.GetMap().Get(Value::Bool(true)), Value::Bool(false));

  std::string trailing = "true1";
  JsonCursor t{trailing.data(), trailing.data() + trailing.size()};
  EXPECT_EQ(ParseJson(t), Value::Bool(true));
  EXPECT_EQ(t.current - trailing.data(), 4);
  std::string nullx = "nullx";
  JsonCursor n{nullx.data(), nullx.data() + nullx.size()};
  EXPECT_EQ(ParseJson(n).Type(), ValueType::Pointer);
  EXPECT_EQ(*n.current, 'x');

  EXPECT_EQ(ParseJson(R"("\u00e9\u00C9\/\b\f\n\r\t\"\\")"s).GetString(), "\xC3\xA9\xC3\x89/\b\f\n\r\t\"\\");
  EXPECT_EQ(ParseJson(R"("\u0000x\uZZZZ")"s).GetString(), "\0x\0"s);
  EXPECT_EQ(ParseJson("\"\x7F\xFF\xC3\"").GetString(), "\x7F\xFF\xC3");
  const Value mixed = ParseJson(R"([1, -2.5, "s", true, false, null, {"a": []}, [[]]])"s);
  ASSERT_EQ(mixed.GetList().size(), 8u);
  EXPECT_EQ(mixed.GetList()[0].Type(), ValueType::Int64);
  EXPECT_EQ(mixed.GetList()[1], Value(-2.5));
}

TEST(Json, SurrogatePairsAreKept) {
  EXPECT_EQ(ParseJson(R"("\ud83d\ude00")"s).GetString(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(ParseJson(R"("\uD834\uDD1E!")"s).GetString(), "\xF0\x9D\x84\x9E!");
  // Surrogates out of their pairs stand for nothing.
  EXPECT_EQ(ParseJson(R"("a\ud83db\ude00c\ud83d\u0041")"s).GetString(), "abcA");
  EXPECT_EQ(ParseJson(R"("\ud83d")"s).GetString(), "");
}

TEST(Json, ReaderFailures) {
  struct {
    std::string text;
    long at;
  } cases[] = {
      {"[1,]", 3},          {"[1 2]", 3},        {"[1,", 3},       {"[", 1},          {"{\"a\" 1}", 5},
      {"{\"a\":}", 5},      {"{\"a\":1,}", 7},   {"{\"a\":1", 6},  {"{\"a\":", 5},    {"\"abc", 4},
      {"\"a\tb\"", 2},      {"\"\\x\"", 2},      {"\"\\u12\"", 3}, {"\"\\u12", 3},    {"\"", 0},
      {"tru", 0},           {"[nul]", 1},        {"-", 1},         {"{\"a\":1 \"b\":2}", 7},
      {"[-]", 2},           {"[.]", 2},          {"[.e5]", 4},     {"[1]", -1},       {"\"\\u00e9\"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureAt(c.text), c.at) << c.text;
}

TEST(Json, NestingIsBounded) {
  const std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_EQ(FailureAt(ok), -1);
  const std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_EQ(FailureAt(deep), static_cast<long>(kMaxJsonDepth));
  std::string objects;
  for (size_t i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_EQ(FailureAt(objects), static_cast<long>(kMaxJsonDepth * 5));
  EXPECT_EQ(FailureAt(std::string(1000000, '[')), static_cast<long>(kMaxJsonDepth));
}

TEST(Json, WriterBytes) {
  PropertyMap inner;
  inner.Set(Value("a"), Value::Bool(true));
  EXPECT_EQ(ToJson(Value(ValueList{Value(1), Value(inner)})), "[\n\t1,\n\t{\n\t\t\"a\": true\n\t}\n]");
  EXPECT_EQ(ToJson(Value("a\x01/"s)), "\"a\\u0001/\"");
  EXPECT_EQ(ToJson(Value("\r\n\t\x1F\"\\\x7F\xC3\xA9"s)), "\"\\r\\n\\t\\u001F\\\"\\\\\x7F\xC3\xA9\"");
  PropertyMap ba;
  ba.Set(Value("b"), Value(1));
  ba.Set(Value("a"), Value(2));
  ba.Set(Value(7), Value("seven"));
  EXPECT_EQ(ToJson(Value(ba)), "{\n\t7 : \"seven\",\n\t\"a\": 2,\n\t\"b\": 1\n}");
  EXPECT_EQ(ToJson(Value(ValueList{})), "[\n]");
  EXPECT_EQ(ToJson(Value(PropertyMap())), "{\n}");
  EXPECT_EQ(JsonWriter(Value(ValueList{}), 2), "[\n\t\t]");
  EXPECT_EQ(ToJson(Value(5)), "5");
  EXPECT_EQ(ToJson(Value(static_cast<long long>(INT64_MIN))), "-9223372036854775808");
  EXPECT_EQ(ToJson(Value(18446744073709551615ull)), "18446744073709551615");
  EXPECT_EQ(ToJson(Value(uint32_t{4294967295u})), "4294967295");
  EXPECT_EQ(ToJson(Value(int32_t{-7})), "-7");
  EXPECT_EQ(ToJson(Value::Bool(false)), "false");
  EXPECT_EQ(ToJson(Value(nullptr)), "null");
  EXPECT_EQ(ToJson(Value(StringList{"x", "y"})), "[\n\t\"x\",\n\t\"y\"\n]");
  EXPECT_EQ(ToJson(Value(Int32List{1, -2})), "[\n\t1,\n\t-2\n]");
  EXPECT_EQ(ToJson(Value()), "null");
  PropertyMap nested;
  nested.Set(Value("k"), Value(ValueList{Value(PropertyMap())}));
  EXPECT_EQ(ToJson(Value(nested)), "{\n\t\"k\": [\n\t\t{\n\t\t}\n\t]\n}");
}

TEST(Json, DoublesAreNeverEmpty) {
  struct {
    double d;
    const char* text;
  } cases[] = {{0.5, "0.5"},          {1.0, "1.0"},       {-0.0, "-0.0"},       {250.0, "250.0"},
               {0.1, "0.1"},          {1e300, "1e+300"},  {5e-324, "5e-324"},   {-2.25, "-2.25"},
               {HUGE_VAL, "null"},    {-HUGE_VAL, "null"}, {std::nan(""), "null"}};
  for (const auto& c : cases) EXPECT_EQ(ToJson(Value(c.d)), c.text) << c.d;
}

TEST(Json, RoundTrips) {
  PropertyMap payload;
  payload.Set(Value("contact"), Value(ValueList{Value("mailto:admin@example.org")}));
  payload.Set(Value("termsOfServiceAgreed"), Value::Bool(true));
  payload.Set(Value("n"), Value(-12345678901234ll));
  payload.Set(Value("text"), Value("caf\xC3\xA9 \xF0\x9F\x98\x80 \"q\" \\ /\r\n\t\x01\x7F"s));
  payload.Set(Value("nothing"), Value(nullptr));
  payload.Set(Value("no"), Value::Bool(false));
  PropertyMap inner;
  inner.Set(Value("list"), Value(ValueList{Value(1ll), Value(ValueList{}), Value(PropertyMap())}));
  payload.Set(Value("inner"), Value(inner));
  const Value original(payload);
  const std::string json = ToJson(original);
  EXPECT_EQ(ParseJson(json), original);
  EXPECT_EQ(ToJson(ParseJson(json)), json);

  // Keys of every kind the reader gives, numbers among them.
  for (const char* text : {R"({1 :0})", R"({-2.5 :[1 ,2], 1e3 : {7 :true}})", R"({null:1, true:2, [3]:{}})"}) {
    const Value read = ParseJson(std::string(text));
    EXPECT_EQ(ParseJson(ToJson(read)), read) << text << " -> " << ToJson(read);
  }

  for (const double d : {0.5, 0.1, 1.0 / 3, -2.5e-8, 6.02214076e23, 1e300, 5e-324, 123456789.125, 1.0, 0.0,
                         0.00012345678901234567, 1.7976931348623157e308}) {
    const Value back = ParseJson(ToJson(Value(d)));
    EXPECT_EQ(back.Type(), ValueType::Double) << d;
    EXPECT_EQ(back.AsDouble(), d) << d;
  }
}

}  // namespace
}  // namespace bh
