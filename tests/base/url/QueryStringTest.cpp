#include "base/url/QueryString.h"

#include <gtest/gtest.h>

#include <string>

namespace bh {
namespace {

using namespace std::string_literals;

std::string Show(const PropertyMap& map) {
  std::string out;
  for (const auto& [k, v] : map) out += "[" + k.GetString() + "]=[" + v.GetString() + "]";
  return out;
}

TEST(QueryString, Parse) {
  struct {
    std::string query;
    std::string map;
  } cases[] = {
      {"Edit&A=1&a=2&=x&&b", "[a]=[2][b]=[][edit]=[]"},
      {"%41=%41", "[%41]=[A]"},
      {"x= 1 2 ", "[x]=[1 2]"},
      {" N a me =v=w", "[n a me]=[v=w]"},
      {"a=%0D%0A%09%01%7F+", "[a]=[\r\n\t_\x7F+]"},
      {"t\x01x=1&u\tv=2&w%0a=3", "[t_x]=[1][u    v]=[2][w%0a]=[3]"},
      {"&&&", ""},
      {"", ""},
      {"k=%", "[k]=[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(ParseQueryString(c.query)), c.map) << c.query;
}

TEST(QueryString, Build) {
  PropertyMap m;
  m.Set(Value("a"), Value(2));
  m.Set(Value("edit"), Value(""));
  m.Set(Value("b"), Value("x"));
  EXPECT_EQ(BuildQueryString(m), "?edit&a=2&b=x");

  struct {
    Value value;
    const char* query;
  } values[] = {
      {Value(2.5), "?n=2.5"},
      {Value(3.0), "?n=3"},
      {Value(1.0 / 3), "?n=0.33333"},
      {Value(ValueList{Value(1)}), "?n"},
      {Value(), "?n"},
      {Value(uint32_t{4000000000u}), "?n=4000000000"},
      {Value(static_cast<long long>(INT64_MIN)), "?n=-9223372036854775808"},
      {Value(static_cast<unsigned long long>(UINT64_MAX)), "?n=18446744073709551615"},
      {Value(-7), "?n=-7"},
      {Value::Bool(true), "?n"},
  };
  for (const auto& c : values) {
    PropertyMap one;
    one.Set(Value("n"), c.value);
    EXPECT_EQ(BuildQueryString(one), c.query);
  }

  PropertyMap odd;
  odd.Set(Value("a b"), Value("x&y"));
  odd.Set(Value(""), Value("skipped"));
  odd.Set(Value(7), Value("skipped"));
  EXPECT_EQ(BuildQueryString(odd), "?a%20b=x%26y");
  EXPECT_EQ(BuildQueryString(PropertyMap()), "");
  PropertyMap none;
  none.Set(Value(int32_t{1}), Value("x"));
  EXPECT_EQ(BuildQueryString(none), "");
}

TEST(QueryString, RoundTrip) {
  PropertyMap m;
  m.Set(Value("q"), Value("caf\xC3\xA9 & more = 100% +"));
  m.Set(Value("view"), Value(""));
  m.Set(Value("z"), Value("line\r\nbreak\ttab"));
  const std::string query = BuildQueryString(m);
  ASSERT_EQ(query[0], '?');
  EXPECT_EQ(ParseQueryString(std::string_view(query).substr(1)), m);
}

}  // namespace
}  // namespace bh
