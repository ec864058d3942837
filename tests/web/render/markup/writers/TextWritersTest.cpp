// The page's description, author and tags written in markup, and the
// limiter of short texts.
#include "tests/web/render/markup/writers/WriterTestSupport.h"
#include "web/render/markup/writers/TextWriters.h"

namespace bh {
namespace {

using test::LastSet;
using test::MarkupTestPage;

class TextWritersTest : public test::MarkupWriterTest {};

TEST_F(TextWritersTest, DescriptionAndAuthor) {
  ExpectTable({
      {"[desc]first\nsecond[/desc]\nx", "x"},
      {"[desc show=1]a  b[/desc]", "<div style=\"display:inline-block;\">a &#8197;b</div>"},
      {"[author show=1] <Ann> [/author]", "<div style=\"display:inline-block;\">&lt;Ann&gt;</div>"},
      {"[desc][/desc]x", "x"},
  });
  MarkupTestPage page;
  RenderOnce(page, "[desc]first\nsecond[/desc][author]{{who}}[/author]");
  EXPECT_EQ(LastSet(page, "desc"), Value("first"));
  EXPECT_TRUE(LastSet(page, "author").IsAbsent());  // rendered empty
  // The first description of a page wins; a later one is only shown.
  MarkupTestPage second;
  second.values["desc"] = Value("earlier");
  EXPECT_EQ(RenderOnce(second, "[desc show=1]later[/desc]"), "<div style=\"display:inline-block;\">later</div>");
  EXPECT_TRUE(LastSet(second, "desc").IsAbsent());
  MarkupTestPage other;
  other.values["desc"] = Value(int32_t(5));
  RenderOnce(other, "[desc]mine[/desc]");
  EXPECT_EQ(LastSet(other, "desc"), Value("mine"));
}

TEST_F(TextWritersTest, TagLinks) {
  ExpectTable({
      {"[tags base_path=/forum show=1]a, big  cats,,b[/tags]",
       "<div style=\"display:inline-block;\"><a href=\"/forum?tags=a\">a</a>, <a href=\"/forum?tags=big%20%20cats\">big "
       "&#8197;cats</a>, <a href=\"/forum?tags=\"></a>, <a href=\"/forum?tags=b\">b</a></div>"},
      {"[tags show_only=1]x\ny[/tags]", "<div style=\"display:inline-block;\"><a href=\"/?tags=x\">x</a></div>"},
      {"[tags base_path=\"/a b\" show=1]t[/tags]", "<div style=\"display:inline-block;\"><a href=\"/a%20b?tags=t\">t</a></div>"},
  });
  MarkupTestPage page;
  RenderOnce(page, "[tags]a, b[/tags]");
  EXPECT_EQ(LastSet(page, "tags"), Value("a, b"));
  MarkupTestPage only;
  RenderOnce(only, "[tags show_only=1]a[/tags]");
  EXPECT_TRUE(LastSet(only, "tags").IsAbsent());
}

// The tag links filter pages of this site: a base path that is not a path
// here (another host, another scheme, "//host") links from the root.
TEST_F(TextWritersTest, TagBasePathStaysOnTheSite) {
  for (const char* base : {"//evil.test", "http://evil.test/", "/\\evil.test", "javascript:x", "rel"}) {
    MarkupTestPage page;
    EXPECT_EQ(RenderOnce(page, "[tags show_only=1 base_path=\"" + std::string(base) + "\"]t[/tags]"),
              "<div style=\"display:inline-block;\"><a href=\"/?tags=t\">t</a></div>")
        << base;
  }
}

TEST_F(TextWritersTest, LimitMarkupText) {
  EXPECT_EQ(LimitMarkupText(std::string(400, 'x')), std::string(320, 'x'));
  EXPECT_EQ(LimitMarkupText("a\nb\tc\x01"), "a_b    c_");
}

}  // namespace
}  // namespace bh
