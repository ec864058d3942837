// The comparison's HTML on its own: the cases a page text seldom shows.
#include <gtest/gtest.h>

#include "web/pages/PageHistoryHandlers.h"

namespace bh::test {
namespace {

TEST(DifferenceHtmlTest, SpaceRunsControlBytesAndMarkers) {
  const std::string removed = "<span class=\"del\">";
  const std::string added = "<span class=\"ins\">";
  const struct {
    std::string marked;
    std::string html;
  } cases[] = {
      {"  x", "&#8197; x"},                  // a run at the very start begins wide
      {"a \t b", "a &#8197; b"},             // a tab is a space of the run
      {"a\x01\x1f" "b", "a &#8197;b"},       // other control bytes too
      {"\n", "\n<br/>\n"},
      {"a\x02 b\x03\x04" "c\x05", "a" + removed + " b</span>" + added + "c</span>"},
      {"\xc3\xbc&amp;", "\xc3\xbc&amp;amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(DifferenceToHtml(c.marked), c.html) << c.marked;
}

// The site's colours fill the spans; one that would add a declaration or
// leave the attribute is dropped, and no marker byte is left.
TEST(DifferenceHtmlTest, ColoursFromTheLayoutSettings) {
  PropertyMap settings;
  settings.SetByName("color_remove_text", Value(std::string("#a00")));
  settings.SetByName("color_remove_background", Value(std::string("rgba(255, 0, 0, .2)")));
  settings.SetByName("color_insert_text", Value(std::string("red;background:url(javascript:x)")));
  settings.SetByName("color_insert_background", Value(std::string("green\" onmouseover=\"x")));
  const std::string html = DifferenceToHtml("a\x02-\x03\x04+\x05", ReadDifferenceColours(settings));
  EXPECT_EQ(html,
            "a<span class=\"del\" style=\"color:#a00;background-color:rgba(255, 0, 0, .2);\">-</span>"
            "<span class=\"ins\">+</span>");
}

}  // namespace
}  // namespace bh::test
