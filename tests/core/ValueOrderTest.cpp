#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "tests/core/CountedProbe.h"

namespace bh {
namespace {

using test::Probe;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Expect { Less, Equal, Greater, Unordered };

// Checks ==, !=, < and > of a and b against the expectation, both ways.
void CheckPair(const Value& a, const Value& b, Expect e, const std::string& label) {
  SCOPED_TRACE(label);
  EXPECT_EQ(a == b, e == Expect::Equal);
  EXPECT_EQ(b == a, e == Expect::Equal);
  EXPECT_EQ(a != b, e != Expect::Equal);
  EXPECT_EQ(a < b, e == Expect::Less);
  EXPECT_EQ(b < a, e == Expect::Greater);
  EXPECT_EQ(a > b, e == Expect::Greater);
}

TEST(ValueOrder, IntegersCompareByNumberAcrossKinds) {
  const Value sevens[] = {Value(7u), Value(7), Value(uint64_t{7}), Value(int64_t{7})};
  for (const auto& a : sevens)
    for (const auto& b : sevens) CheckPair(a, b, Expect::Equal, "sevens");

  struct Case {
    Value a, b;
    Expect e;
    const char* label;
  };
  const Case cases[] = {
      {Value(-1), Value(4294967295u), Expect::Less, "-1 vs uint32 max"},
      {Value(-1), Value(0u), Expect::Less, "-1 vs unsigned 0"},
      {Value(int64_t{-5}), Value(-4), Expect::Less, "negative 64 vs 32"},
      {Value(std::numeric_limits<uint64_t>::max()), Value(std::numeric_limits<int64_t>::max()), Expect::Greater,
       "uint64 max vs int64 max"},
      {Value(uint64_t{1} << 63), Value(std::numeric_limits<int64_t>::max()), Expect::Greater, "2^63 vs int64"},
      {Value(uint64_t{1} << 32), Value(0u), Expect::Greater, "high half set"},
      {Value(uint64_t{(uint64_t{1} << 32) | 5}), Value(5u), Expect::Greater, "only the low half equal"},
      {Value(std::numeric_limits<int64_t>::min()), Value(std::numeric_limits<int32_t>::min()), Expect::Less, "mins"},
      // Every integer comes before every double, by tag.
      {Value(1), Value(1.0), Expect::Less, "int 1 vs double 1.0"},
      {Value(1000), Value(0.5), Expect::Less, "int 1000 vs 0.5"},
      {Value(std::numeric_limits<int64_t>::max()), Value(0.5), Expect::Less, "int64 max vs 0.5"},
      {Value(5.0), Value(5), Expect::Greater, "double 5 vs int 5"},
      {Value(0.0), Value(-0.0), Expect::Equal, "signed zeros"},
  };
  for (const auto& c : cases) CheckPair(c.a, c.b, c.e, c.label);
}

TEST(ValueOrder, KindsWithoutPayloadComeFirstAndStayApart) {
  const Value empty, absent(ValueType::Absent), end(ValueType::End);
  CheckPair(empty, absent, Expect::Less, "empty absent");
  CheckPair(absent, end, Expect::Less, "absent end");
  CheckPair(end, Value(std::numeric_limits<int64_t>::min()), Expect::Less, "end integer");
  CheckPair(empty, Value(), Expect::Equal, "empty empty");
  CheckPair(absent, Value(ValueType::Absent), Expect::Equal, "absent absent");
  CheckPair(Value::Bool(false), Value::Bool(true), Expect::Less, "false true");
  CheckPair(Value(ValueType::Function), Value::Bool(false), Expect::Less, "function before false");
  CheckPair(Value(ValueList{}), Value(ValueType::Function), Expect::Less, "list before function");
}

TEST(ValueOrder, WithinKinds) {
  Probe p;
  struct Case {
    Value a, b;
    Expect e;
    const char* label;
  };
  const Case cases[] = {
      {Value("ab"), Value("abc"), Expect::Less, "prefix first"},
      {Value("abc"), Value("b"), Expect::Less, "first byte decides"},
      {Value("\xC3\xA9t\xC3\xA9"), Value("z"), Expect::Greater, "high bytes are unsigned"},
      {Value("\x80"), Value("\x7f"), Expect::Greater, "0x80 after 0x7f"},
      {Value(std::string("a\0b", 3)), Value(std::string("a\0c", 3)), Expect::Less, "embedded NUL"},
      {Value("5"), Value(5), Expect::Greater, "string after number"},
      {Value(Int32List{1, 2}), Value(Int32List{1, 2, 0}), Expect::Less, "int list prefix"},
      {Value(Int32List{1, 2, 0}), Value(Int32List{1, 3}), Expect::Less, "int list element"},
      {Value(Int32List{}), Value(Int32List{-5}), Expect::Less, "empty list first"},
      {Value(Int32List{-1}), Value(Int32List{1}), Expect::Less, "signed elements"},
      {Value(UInt32List{0xFFFFFFFFu}), Value(UInt32List{1}), Expect::Greater, "unsigned elements"},
      {Value(UInt32List{1}), Value(Int32List{1}), Expect::Less, "list kinds by tag"},
      {Value(Int64List{-1}), Value(Int64List{0}), Expect::Less, "signed 64 elements"},
      {Value(StringList{"a", "b"}), Value(StringList{"a", "c"}), Expect::Less, "string list"},
      {Value(BoolList{false, true}), Value(BoolList{true}), Expect::Less, "bool list"},
      {Value(BoolList{true, false}), Value(BoolList{true, false}), Expect::Equal, "bool list equal"},
      {Value(BoolListList{{true}}), Value(BoolListList{{true}, {}}), Expect::Less, "bool list list"},
      {Value(MakePropertyMap("a", 1)), Value(MakePropertyMap("a", 2)), Expect::Less, "map by value"},
      {Value(MakePropertyMap("a", 2)), Value(MakePropertyMap("b", 0)), Expect::Less, "map by key"},
      {Value(MakePropertyMap("a", 1)), Value(MakePropertyMap("a", 1, "b", 0)), Expect::Less, "map prefix"},
      {Value(MakePropertyMap(1u, "x")), Value(MakePropertyMap(int64_t{1}, "x")), Expect::Equal, "map integer keys"},
      {Value(MapList{MakePropertyMap(1u, 1u)}), Value(MapList{MakePropertyMap(1u, 2u)}), Expect::Less, "map list"},
      {Value(ValueList{Value(1), Value("a")}), Value(ValueList{Value(1u), Value("a")}), Expect::Equal, "list"},
      {Value(ValueList{Value(1), Value("a")}), Value(ValueList{Value(1), Value("b")}), Expect::Less, "list order"},
      {Value(DoubleList{1.0, 2.0}), Value(DoubleList{1.0, 3.0}), Expect::Less, "double list"},
      {Value(nullptr), Value(static_cast<void*>(&p)), Expect::Less, "null pointer first"},
      {Value::Word(ValueType::Reserved9, 2), Value::Word(ValueType::Reserved9, 3), Expect::Less, "words"},
      {Value::Word(ValueType::Reserved9, 3), Value::Word(ValueType::Reserved10, 3), Expect::Less, "word tags"},
      {Value(static_cast<IObj*>(nullptr)), Value(p.Identity()), Expect::Less, "null object first"},
      {Value(p.Identity()), Value(p.Bar()), Expect::Equal, "object identity"},
  };
  for (const auto& c : cases) CheckPair(c.a, c.b, c.e, c.label);
}

TEST(ValueOrder, ObjectListsCompareRawPointersObjectsCompareIdentity) {
  Probe p;
  ObjectList through_foo, through_bar;
  through_foo.emplace_back(p.Identity());
  through_bar.push_back(InterfacePtr<IObj>::Adopt(p.Bar()));  // a raw IBar entry
  p.AddRef();
  Value a(through_foo), b(through_bar);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a < b || b < a);
  EXPECT_EQ(Value(p.Identity()), Value(p.Bar()));

  // Comparing objects holds one temporary reference on the right operand.
  Value x(p.Identity()), y(p.Bar());
  const int adds = p.adds, releases = p.releases;
  EXPECT_TRUE(x == y);
  EXPECT_FALSE(x < y);
  EXPECT_EQ(p.adds - adds, 2);
  EXPECT_EQ(p.releases - releases, 2);
}

TEST(ValueOrder, NaNAndFunctionsAreUnequalEvenToThemselves) {
  const Value nan(kNaN);
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);
  EXPECT_NE(Value(DoubleList{kNaN}), Value(DoubleList{kNaN}));
  const Value fn(ValueFunction([](Value v) { return v; }));
  const Value copy(fn);
  EXPECT_FALSE(fn == fn);
  EXPECT_TRUE(fn != fn);
  EXPECT_FALSE(fn == copy);
  EXPECT_FALSE(fn < copy || copy < fn);  // equivalent in the order
}

// Every pair from a corpus that mixes all kinds must form a strict weak
// order: irreflexive, asymmetric, transitive, and with transitive
// equivalence. A NaN used to break the last rule (NaN ~ 1, NaN ~ 2, 1 < 2).
TEST(ValueOrder, StrictWeakOrderOverAllKinds) {
  Probe p, q;
  const std::vector<Value> corpus = {
      Value(), Value(ValueType::Absent), Value(ValueType::End),
      Value(0u), Value(-1), Value(7), Value(7u), Value(uint64_t{7}), Value(std::numeric_limits<uint64_t>::max()),
      Value(std::numeric_limits<int64_t>::min()),
      Value(-1.5), Value(1.0), Value(2.0), Value(kNaN), Value(-kNaN), Value(std::numeric_limits<double>::infinity()),
      Value(nullptr), Value(static_cast<void*>(&p)), Value::Word(ValueType::Reserved9, 1),
      Value(p.Identity()), Value(q.Bar()),
      Value(""), Value("a"), Value("\xff"), Value("ab"),
      Value(DoubleList{1.0, kNaN}), Value(DoubleList{kNaN, 1.0}), Value(DoubleList{2.0}), Value(DoubleList{1.0}),
      Value(Int32List{1}), Value(StringList{"x"}),
      Value(MakePropertyMap(1u, kNaN)), Value(MakePropertyMap(1u, 1.0)), Value(MakePropertyMap(kNaN, 1)),
      Value(ValueList{Value(kNaN)}), Value(ValueList{Value(1.0)}), Value(ValueList{Value(2.0)}),
      Value(ValueFunction([](Value v) { return v; })), Value(ValueType::Function),
      Value::Bool(false), Value::Bool(true),
  };
  const size_t n = corpus.size();
  auto equiv = [&](size_t i, size_t j) { return !(corpus[i] < corpus[j]) && !(corpus[j] < corpus[i]); };
  for (size_t i = 0; i < n; ++i) {
    EXPECT_FALSE(corpus[i] < corpus[i]) << i;
    for (size_t j = 0; j < n; ++j) {
      if (corpus[i] < corpus[j]) {
        EXPECT_FALSE(corpus[j] < corpus[i]) << i << " " << j;
      }
      for (size_t k = 0; k < n; ++k) {
        if (corpus[i] < corpus[j] && corpus[j] < corpus[k]) {
          EXPECT_TRUE(corpus[i] < corpus[k]) << i << " " << j << " " << k;
        }
        if (equiv(i, j) && equiv(j, k)) {
          EXPECT_TRUE(equiv(i, k)) << i << " " << j << " " << k;
        }
      }
    }
  }
}

TEST(ValueOrder, NaNKeyKeepsAMapUsable) {
  std::map<Value, int> keyed;
  const Value keys[] = {Value(2.0), Value(kNaN), Value(0.5), Value(1.0), Value(-3.0), Value(kNaN)};
  for (int i = 0; i < 6; ++i) keyed.emplace(keys[i], i);
  EXPECT_EQ(keyed.size(), 5u);  // the second NaN is the same key
  for (const auto& key : keys) EXPECT_NE(keyed.find(key), keyed.end());
  EXPECT_TRUE(std::isnan(keyed.rbegin()->first.AsDouble()));  // NaN sorts after all doubles
  EXPECT_EQ(keyed.begin()->first.AsDouble(), -3.0);
}

TEST(ValueOrder, ComparisonsWithPlainIntegers) {
  struct Case {
    Value v;
    int32_t n;
    bool eq, lt, le, ge;
  };
  const Case signed_cases[] = {
      {Value(5u), 5, true, false, true, true},
      {Value(uint64_t{5}), 5, true, false, true, true},
      {Value(4294967295u), -1, false, false, false, true},
      {Value(-2), -1, false, true, true, false},
      {Value(ValueType::Absent), 0, false, true, true, false},
      {Value(), 0, false, true, true, false},
      {Value(5.0), 5, false, false, false, true},
      {Value("5"), 5, false, false, false, true},
  };
  for (const auto& c : signed_cases) {
    SCOPED_TRACE(c.v.ToString() + " vs " + std::to_string(c.n));
    EXPECT_EQ(c.v == c.n, c.eq);
    EXPECT_EQ(c.v != c.n, !c.eq);
    EXPECT_EQ(c.v < c.n, c.lt);
    EXPECT_EQ(c.v <= c.n, c.le);
    EXPECT_EQ(c.v >= c.n, c.ge);
    // The same as comparing with an Int32 Value.
    EXPECT_EQ(c.v == c.n, c.v == Value(c.n));
    EXPECT_EQ(c.v < c.n, c.v < Value(c.n));
  }
  EXPECT_TRUE(Value(int64_t{7}) == 7u);
  EXPECT_FALSE(Value(-1) == 4294967295u);
  EXPECT_FALSE(Value(uint64_t{(uint64_t{1} << 32) | 7}) == 7u);
  EXPECT_TRUE(Value(-1) < 0u);
  EXPECT_TRUE(Value(ValueType::End) < 0u);
  EXPECT_TRUE(Value(0.5) >= 4000000000u);
  EXPECT_TRUE(7u == Value(7));
  // Wider plain integers compare the same way.
  EXPECT_TRUE(Value(std::numeric_limits<uint64_t>::max()) == std::numeric_limits<uint64_t>::max());
  EXPECT_FALSE(Value(-1) == std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(Value(-1) < size_t{0});
  EXPECT_TRUE(Value(4294967295u) > int64_t{-1});
}

}  // namespace
}  // namespace bh
