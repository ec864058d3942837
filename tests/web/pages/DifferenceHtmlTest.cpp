// The comparison's HTML on its own: the cases a page text seldom shows.
#include <gtest/gtest.h>

#include "web/pages/PageHistoryHandlers.h"

namespace bh::test {
namespace {

TEST(DifferenceHtmlTest, SpaceRunsControlBytesAndMarkers) {
  const std::string removed = "<span style=\"color:\x02{{color_remove_text}}\x03;background-color:"
                              "\x02{{color_remove_background}}\x03;\">";
  const std::string added = "<span style=\"color:\x02{{color_insert_text}}\x03;background-color:"
                            "\x02{{color_insert_background}}\x03;\">";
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

}  // namespace
}  // namespace bh::test
