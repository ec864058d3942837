#include "web/render/markup/writers/AttributeSanitizers.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace bh {
namespace {

using Sanitizer = std::function<std::string(std::string_view)>;

struct Family {
  const char* name;
  Sanitizer fn;
  const char* empty;
  size_t cap;
};

const Family kFamily[] = {
    {"color", SanitizeMarkupColor, "", 256},         {"css", SanitizeMarkupCssValue, "0", 256},
    {"numbers", SanitizeMarkupNumberList, "0", 256}, {"word", SanitizeMarkupWord, "_", 64},
    {"accept", SanitizeMarkupAcceptList, "0", 256},  {"name", SanitizeMarkupName, "", 64},
    {"id", SanitizeMarkupId, "", 64},                {"size", SanitizeMarkupSize, "0", 16},
};

TEST(AttributeSanitizersTest, EmptyCapAndForbiddenBytes) {
  for (const Family& f : kFamily) {
    EXPECT_EQ(f.fn(""), f.empty) << f.name;
    EXPECT_EQ(f.fn(std::string(300, 'a')), std::string(f.cap, 'a')) << f.name;
    // Nothing that could end an attribute or start markup passes.
    const std::string hostile = "\"<>&\x01\n\x7f\xc3\xa9";
    EXPECT_EQ(f.fn("a" + hostile), "a" + std::string(hostile.size(), '_')) << f.name;
  }
}

TEST(AttributeSanitizersTest, KeptSets) {
  const struct {
    Sanitizer fn;
    const char* in;
    const char* out;
  } cases[] = {
      {SanitizeMarkupColor, "  red;x ", "red_x"},
      {SanitizeMarkupColor, "   ", ""},
      {SanitizeMarkupColor, "rgb(1, 2, 3)", "rgb(1, 2, 3)"},
      {SanitizeMarkupCssValue, "   ", "   "},
      {SanitizeMarkupCssValue, "1px:2;#3%", "1px_2_#3%"},
      {SanitizeMarkupNumberList, "1px:2;'a'", "1px:2;'a'"},
      {SanitizeMarkupWord, "top-1 x", "top_1_x"},
      {SanitizeMarkupAcceptList, "image/*,.png", "image/*,.png"},
      {SanitizeMarkupAcceptList, "a b;c", "a_b_c"},
      {SanitizeMarkupName, "two words-x", "two words_x"},
      {SanitizeMarkupId, "wide col-2", "wide_col_2"},
      {SanitizeMarkupSize, "12.5%", "12.5%"},
      {SanitizeMarkupSize, "1;color:red", "1_color_red"},
      {SanitizeMarkupColor, "red;width:Expression (alert(1))", ""},
      {SanitizeMarkupCssValue, "1px;-MOZ-binding:url(x.xml)", "0"},
      {SanitizeMarkupNumberList, "1;-moz- binding:url(x)", "0"},
      {SanitizeMarkupCssValue, "expressions", "expressions"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace bh
