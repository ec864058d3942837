// Redirect rule texts and the walk of request targets through them.
#include <gtest/gtest.h>

#include "web/front/RedirectRules.h"

namespace bh {
namespace {

std::string Walk(std::string_view rules, std::string_view target) {
  const RedirectParseResult parsed = ParseRedirectRules(rules);
  EXPECT_FALSE(parsed.error) << rules;
  const RedirectDecision decision = LookUpRedirect(parsed.rules, target);
  switch (decision.kind) {
    case RedirectDecision::Kind::None: return "none";
    case RedirectDecision::Kind::NotFound: return "404";
    case RedirectDecision::Kind::Found: return decision.location;
  }
  return "?";
}

TEST(RedirectRulesTest, Walks) {
  const struct {
    const char* rules;
    const char* target;
    const char* result;
  } table[] = {
      {"old = /new", "/old", "/new"},
      {"old = /new", "/old/", "/new"},
      {"old = /new", "/old/x/y?q=1", "/new"},
      {"old = /new/+", "/old/x/y", "/new/x/y"},
      {"old = /new/+", "/old", "/new/"},
      {"^ = /home", "/", "/home"},
      {"^ = /home", "/x", "none"},
      {"old = { ^ = /a }", "/old", "/a"},
      {"old = { ^ = /a }", "/old/", "/a"},
      {"old = { ^ = /a }", "/old/x", "none"},
      {"* = /b/+ keep = !", "/any/thing", "/b/any/thing"},
      {"* = /b/+ keep = !", "/keep/below", "none"},
      {"old = /new", "/Old", "none"},
      {"old = { x = /hit }", "/old%2Fx", "/hit"},
      {"a = { * = { ^ = /deep } }", "/a/anything", "/deep"},
      {"a = /x", "/a//b", "/x"},
      {"a = { b = /x }", "/a//b", "none"},
      {"\"//\" = https://other.test/ x = y", "/x", "https://other.test/y"},
      {"\"//\" = https://other.test/// t = \"\"", "/t", "https://other.test"},
      {"t = \"\"", "/t", "/"},
      {"\"//\" = https://o.test \"/\" = base t = /p", "/t", "https://o.test/base/p"},
      {"gone = 404", "/gone", "404"},
      {"sp = \"/a b\"", "/sp", "/a%20b"},
      {"q = \"/a\"", "/q?x", "/a"},
  };
  for (const auto& row : table) EXPECT_EQ(Walk(row.rules, row.target), row.result) << row.rules << " | " << row.target;
}

// A decoded rest of the path goes into Location unchanged, except for the
// bytes that would end or split the header line.
TEST(RedirectRulesTest, PlusTargetNeverCarriesLineBreaks) {
  const struct {
    const char* target;
    const char* location;
  } table[] = {
      {"/old/a%0D%0ASet-Cookie:%20x=1", "/new/a%0D%0ASet-Cookie: x=1"},
      {"/old/%00%09%7F", "/new/%00%09%7F"},
      {"/old/caf%C3%A9+x", "/new/caf\xc3\xa9+x"},
  };
  for (const auto& row : table) {
    const std::string location = Walk("old = /new/+", row.target);
    EXPECT_EQ(location, row.location);
    EXPECT_EQ(location.find_first_of("\r\n"), std::string::npos);
  }
}

TEST(RedirectRulesTest, SyntaxErrors) {
  const struct {
    const char* text;
    uint64_t line, column;
  } table[] = {
      {"key =", 2, 0},
      {"key", 2, 0},
      {"a = b\n  }", 2, 2},
      {"a = { b = c", 2, 0},
      {"a b", 1, 2},
      {"= a", 1, 0},
      {"a = = b", 1, 4},
      {"a { }", 1, 2},
      {"a = { b = c }\r\nd = {\r\n}}", 3, 1},
  };
  for (const auto& row : table) {
    const RedirectParseResult parsed = ParseRedirectRules(row.text);
    ASSERT_TRUE(parsed.error) << row.text;
    EXPECT_EQ(parsed.error->line, row.line) << row.text;
    EXPECT_EQ(parsed.error->column, row.column) << row.text;
    EXPECT_TRUE(parsed.rules.empty());
  }
}

TEST(RedirectRulesTest, LaterEntriesReplaceEarlierOnes) {
  const RedirectParseResult parsed =
      ParseRedirectRules("a = { x = 1 }\na = { y = 2 }\nb = 1 b = 2\n\"q\"=\"unclosed\n c={}");
  ASSERT_FALSE(parsed.error);
  const PropertyMap& a = parsed.rules.GetByName("a").GetMap();
  EXPECT_FALSE(a.FindByName("x")) << "a new map is not merged with the old one";
  EXPECT_EQ(a.GetByName("y"), Value("2"));
  EXPECT_EQ(parsed.rules.GetByName("b"), Value("2"));
  EXPECT_EQ(parsed.rules.GetByName("q"), Value("unclosed"));
  EXPECT_EQ(parsed.rules.GetByName("c").Type(), ValueType::Map);
}

}  // namespace
}  // namespace bh
