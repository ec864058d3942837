// Conditions: operators, AND/OR mode, else stretches and nesting.
#include <gtest/gtest.h>

#include "tests/web/render/markup/MarkupTestPage.h"
#include "web/render/markup/MarkupPassTags.h"

namespace bh {
namespace {

using test::Answers;
using test::MarkupTestPage;
using test::SiteTree;

struct ConditionCase {
  const char* condition;  // the attributes of the if tag after its name
  bool shown;
};

void FillLevelValues(MarkupTestPage& page) {
  page.values["level"] = Value("admin");
  page.values["bang"] = Value("!admin");
  page.values["zero"] = Value("0");
  page.values["n42"] = Value(int32_t{42});
  page.values["n3"] = Value(uint32_t{3});
  page.values["frac"] = Value(3.5);
  page.values["yes"] = Value("yes");
  page.values["tpl"] = Value("level");
}

const ConditionCase kConditions[] = {
    {"level=admin", true},
    {"level=Admin", false},
    {"level=Admin+", true},
    {"level=ad+", true},
    {"level!=admin", false},
    {"level!=other", true},
    {"level=!admin", false},
    {"level=!other", true},
    {"unset!=admin", true},
    {"bang!=!admin", false},  // one mark only: compares with "!admin"
    {"level!=!admin", true},
    {"yes", true},
    {"!yes", false},
    {"!unset", true},
    {"zero", false},
    {"zero=0", true},
    {"!zero", true},
    {"n42=42", true},
    {"n42=4+", true},
    {"n3=3", true},
    {"frac=3.5", false},
    {"frac=", true},          // an empty value is a truth test
    {"level=!", true},        // "!" alone: the text is not empty
    {"unset=!", false},
    {"unset=+", true},        // every text begins with the empty text
    {"\"{{tpl}}\"=admin", true},  // names are rendered before the marks are read
    {"level=\"{{tpl}}\"", false},
    // OR by default, AND with "&".
    {"unset level=admin", true},
    {"unset level=admin &", false},
    {"yes level=admin &", true},
    {"", false},
    {"&", true},
};

class MarkupConditionTest : public ::testing::Test {
 protected:
  SiteTree tree;
};

TEST_F(MarkupConditionTest, TruthTable) {
  for (Answers answers : {Answers::AtOnce, Answers::Later}) {
    for (const ConditionCase& c : kConditions) {
      MarkupTestPage page(answers);
      FillLevelValues(page);
      const std::string markup = std::string("[if ") + c.condition + "]Y[/if][else]N[/else]";
      EXPECT_EQ(page.Render(markup, tree.page.Get()), c.shown ? "Y" : "N") << markup;
    }
  }
}

TEST_F(MarkupConditionTest, StretchesAndNesting) {
  const struct {
    const char* markup;
    const char* html;
  } cases[] = {
      {"[if=yes]a[/if]b", "b"},  // the main value is no condition
      {"[if yes]a[if unset]b[/if]c[/if]d", "acd"},
      {"[if unset]a[if yes]b[/if]c[/if]d[else]e[/else]", "de"},
      {"[if unset]a[/if][else]b[/else][else]c[/else]", "bc"},
      {"[if yes]a[/if][else]b[/else]c", "ac"},
      {"[/if][/else]x", "x"},
      {"[if unset][code]x[/code][b]y[/if]z", "z"},
      {"[if yes/]x", "x"},
  };
  for (const auto& c : cases) {
    MarkupTestPage page(Answers::Later);
    FillLevelValues(page);
    EXPECT_EQ(page.Render(c.markup, tree.page.Get()), c.html) << c.markup;
  }
}

TEST_F(MarkupConditionTest, RefusedIfIsIgnored) {
  MarkupTestPage page;
  FillLevelValues(page);
  auto noIf = [](std::string_view name) { return name != "if"; };
  EXPECT_EQ(page.Render("[if unset]a[/if]b", tree.page.Get(), noIf), "ab");
}

TEST(ConditionOperatorsTest, MarksAreReadOnce) {
  const struct {
    const char* name;
    const char* value;
    const char* parsedName;
    const char* parsedValue;
    bool negate, valueEmpty, prefix;
  } cases[] = {
      {"a", "", "a", "", false, true, false},
      {"!a", "", "a", "", true, true, false},
      {"a!", "x", "a", "x", true, false, false},
      {"a", "!x", "a", "x", true, false, false},
      {"a!", "!x", "a", "!x", true, false, false},
      {"a", "x+", "a", "x", false, false, true},
      {"a", "!", "a", "", true, false, false},
      {"a", "+", "a", "", false, false, true},
      {"!a", "x", "!a", "x", false, false, false},
  };
  for (const auto& c : cases) {
    ConditionOperators ops = ReadConditionOperators(c.name, c.value);
    EXPECT_EQ(ops.name, c.parsedName) << c.name << " " << c.value;
    EXPECT_EQ(ops.value, c.parsedValue) << c.name << " " << c.value;
    EXPECT_EQ(ops.negate, c.negate) << c.name << " " << c.value;
    EXPECT_EQ(ops.valueEmpty, c.valueEmpty) << c.name << " " << c.value;
    EXPECT_EQ(ops.prefix, c.prefix) << c.name << " " << c.value;
  }
}

}  // namespace
}  // namespace bh
