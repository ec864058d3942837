#include "web/render/markup/MarkupDataBlock.h"

#include <string>

#include <gtest/gtest.h>

#include "core/object/PropertyMap.h"
#include "web/render/markup/MarkupText.h"

namespace bh {
namespace {

Value Parse(std::string_view text) {
  const char* cursor = text.data();
  return ParseDataBlock(cursor, text.data() + text.size());
}

// A compact form of a parsed value for comparisons.
std::string Show(const Value& v) {
  switch (v.Type()) {
    case ValueType::String: return "'" + v.GetString() + "'";
    case ValueType::Absent: return "error";
    case ValueType::List: {
      std::string out = "[";
      for (const Value& item : v.GetList()) out += (out.size() > 1 ? " " : "") + Show(item);
      return out + "]";
    }
    case ValueType::Map: {
      std::string out = "{";
      for (const auto& [key, value] : v.GetMap()) out += (out.size() > 1 ? " " : "") + key.GetString() + "=" + Show(value);
      return out + "}";
    }
    default: return "?";
  }
}

TEST(MarkupDataBlockTest, Syntax) {
  const struct {
    const char* text;
    const char* parsed;
  } cases[] = {
      {"a = 1\nb = two words \n", "{a='1' b='two words '}"},
      {"l = [x y]\n", "{l=['x y]']}"},
      {"l = [\"x\" \"y\"]", "{l=['x' 'y']}"},
      {"l = [\nx\ny\n]", "{l=['x' 'y']}"},
      {"l = []", "{l=[]}"},
      {"p = %41\nq = \"%41%4\"", "{p='%41' q='A'}"},
      {"q = \"a%4gb\"", "{q='a@b'}"},
      {"n = { k = v }\nm = 1", "{n={k='v }' m='1'}}"},  // a bare value eats the brace
      {"n = {\nk = v\n}\nm = 1", "{m='1' n={k='v'}}"},
      {"a = 1\na = 2", "{a='2'}"},
      {"a = 1\nlonely", "{a='1'}"},
      {"a = 1\nb c", "error"},
      {"a = 1\nb   ", "error"},
      {"=\na = 1", "{a='1'}"},
      {"= x\na = 1", "error"},  // the skipped entry's value is read as the next key
      {"a =", "{}"},
      {"a = \"open", "{a='open'}"},
      {"a = [\"x\" b c = ]", "{a=['x' 'b c = ]']}"},
      {"", "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(Parse(c.text)), c.parsed) << c.text;
  }
}

TEST(MarkupDataBlockTest, QuotedValuesReadBack) {
  for (std::string value : {std::string("line\nbreak"), std::string("\"quoted\" 50%"), std::string("tab\there\r")}) {
    const std::string text = "k = " + QuoteDataValue(value);
    EXPECT_EQ(Parse(text).GetMap().GetByName("k").GetString(), value);
  }
}

TEST(MarkupDataBlockTest, DeepNestingIsAnError) {
  std::string text = "a = ";
  for (int i = 0; i < 100000; ++i) text += "[";
  EXPECT_EQ(Show(Parse(text)), "error");
}

}  // namespace
}  // namespace bh
