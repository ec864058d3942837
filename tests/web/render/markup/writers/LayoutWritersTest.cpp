// Columns, boxes and spans: the CSS built from their attributes with the
// sanitisers' sets, their classes, and their closing.
#include "tests/web/render/markup/writers/WriterTestSupport.h"

namespace bh {
namespace {

using test::MarkupTestPage;

class LayoutWritersTest : public test::MarkupWriterTest {};

TEST_F(LayoutWritersTest, ColumnTable) {
  ExpectTable({
      {"[column width=20 padding=4px style=wide]x[/column]",
       "\n<div class=\"columns columns_style_wide\"><div class=\"columns_inner columns_inner_style_wide\">\n"
       "\n<div class=\"column column_style_wide\" style=\"width:20em;padding:4px;\"><div class=\"column_inner "
       "column_inner_style_wide\">\nx\n</div></div>\n</div></div>\n"},
      {"[column]a[/column][column]b[/column]",
       "\n<div class=\"columns\"><div class=\"columns_inner\">\n\n<div class=\"column\"><div class=\"column_inner\">\na"
       "\n</div></div>\n\n<div class=\"column\"><div class=\"column_inner\">\nb\n</div></div>\n</div></div>\n"},
      {"[column width=50% minwidth=30% maxwidth=10 color=\"red;x\" margin=1em valign=\"top x\" align=center]x[/column]",
       "\n<div class=\"columns\"><div class=\"columns_inner\">\n\n<div class=\"column\" "
       "style=\"background:red_x;width:50%;min-width:30%;max-width:10em;margin:1em;vertical-align:top_x;"
       "text-align:center;\"><div class=\"column_inner\" style=\"max-width:10em;\">\nx\n</div></div>\n</div></div>\n"},
      {"[column width=1.5 minwidth=10 style=\"a-b c\"/]",
       "\n<div class=\"columns columns_style_a_b_c\"><div class=\"columns_inner columns_inner_style_a_b_c\">\n\n<div "
       "class=\"column column_style_a_b_c\" style=\"width:1.5em;min-width:10em;\"><div class=\"column_inner "
       "column_inner_style_a_b_c\" style=\"min-width:10em;\">\n\n</div></div>\n</div></div>\n"},
      {"[column color={{c}} width=12px]x[/column]",
       "\n<div class=\"columns\"><div class=\"columns_inner\">\n\n<div class=\"column\" "
       "style=\"background:#abc;width:12px;\"><div class=\"column_inner\">\nx\n</div></div>\n</div></div>\n"},
  }, [](MarkupTestPage& page) { page.values["c"] = Value("#abc"); });
}

TEST_F(LayoutWritersTest, BoxTable) {
  ExpectTable({
      {"[box]x[/box]", "\n<div class=\"box\" style=\"\">\nx\n</div>\n"},
      {"[box inline]x[/box]", "<div class=\"box\" style=\"display:inline-block;vertical-align:text-bottom;\">x</div>"},
      {"[box inline=0 layout=rows]x[/box]",
       "<div class=\"box\" style=\"display:-webkit-box;display:-moz-box;display:-ms-flexbox;display:-webkit-flex;"
       "display:flex;flex-direction:column;justify-content:space-between;\">x</div>"},
      {"[box layout=rows edges=soft wrap=yes]x[/box]",
       "\n<div class=\"box\" style=\"display:-webkit-box;display:-moz-box;display:-ms-flexbox;display:-webkit-flex;"
       "display:flex;flex-direction:column;justify-content:space-around;-webkit-flex-wrap:wrap;"
       "-ms-flex-flow:column wrap;flex-wrap:wrap;\">\nx\n</div>\n"},
      {"[box layout=columns wrap=TRUE expand=3]x[/box]",
       "\n<div class=\"box\" style=\"display:-webkit-box;display:-moz-box;display:-ms-flexbox;display:-webkit-flex;"
       "display:flex;flex-direction:row;justify-content:space-between;-webkit-box-flex:3 0 auto;-moz-box-flex:3 0 "
       "auto;-webkit-flex:3 0 auto;-ms-flex:3 0 auto;flex:3 0 auto;\">\nx\n</div>\n"},
      {"[box expand=x1 width=20 minwidth={{w}} maxwidth=50% spacing=1.5 size=2 font=\"Arial, serif\" show=false]x[/box]",
       "\n<div class=\"box\" style=\"display:none;width:20em;min-width:12em;max-width:50%;line-height:1.5;"
       "font-family:Arial,_serif;font-size:2em;\">\nx\n</div>\n"},
      {"[box id=\"a b!\" class=\"k l\" style=\"s-1\" color=red textcolor={{c}} margin=\"1px;x\" padding=2px "
       "border=\"1px solid\" shadow=\"0 0 2px\" overflow=auto hoverflow=\"a:b\"]x[/box]",
       "\n<div class=\"box box_style_s_1 k l\" style=\"background:red; margin:1px_x; overflow:auto; overflow-x:a_b; "
       "padding:2px; box-shadow:0 0 2px; border:1px solid; color:#abc;\" id=\"a_b_\" >\nx\n</div>\n"},
      {"[box gradient=\"linear-gradient(red, blue)\" img=/a.png]x[/box]",
       "\n<div class=\"box\" style=\"background:linear-gradient(red, blue),url('/a.png') no-repeat "
       "center/100%; \">\nx\n</div>\n"},
      {"[box gradient=red]x[/box]", "\n<div class=\"box\" style=\"background:red; \">\nx\n</div>\n"},
      {"[box][box inline]a[/box]b[/box]",
       "\n<div class=\"box\" style=\"\">\n<div class=\"box\" style=\"display:inline-block;vertical-align:text-bottom;\">"
       "a</div>b\n</div>\n"},
  }, [](MarkupTestPage& page) {
    page.values["c"] = Value("#abc");
    page.values["w"] = Value("12");
  });
}

// A background picture is a file at the site's root, named safely: never
// another host, never a folder path, never another scheme.
TEST_F(LayoutWritersTest, BoxPictureStaysOnTheSite) {
  for (const char* picture : {"//evil.test/a.png", "http://evil.test/a.png", "/a/b.png", "\\\\evil.test\\a.png",
                              "javascript:x"}) {
    MarkupTestPage page;
    EXPECT_EQ(RenderOnce(page, "[box img=\"" + std::string(picture) + "\"]x[/box]"),
              "\n<div class=\"box\" style=\"\">\nx\n</div>\n")
        << picture;
  }
  MarkupTestPage page;
  EXPECT_EQ(RenderOnce(page, "[box img=\"a b.png\"]x[/box]"),
            "\n<div class=\"box\" style=\"background:url('a%20b.png') no-repeat center/100%; \">\nx\n</div>\n");
  MarkupTestPage quoted;
  EXPECT_EQ(RenderOnce(quoted, "[box img=\"a');x(.png\"]x[/box]"),
            "\n<div class=\"box\" style=\"background:url('a%27%29;x%28.png') no-repeat center/100%; \">\nx\n</div>\n");
  MarkupTestPage longName;
  EXPECT_EQ(RenderOnce(longName, "[box img=/" + std::string(300, 'a') + "]x[/box]"),
            "\n<div class=\"box\" style=\"\">\nx\n</div>\n");
}

TEST_F(LayoutWritersTest, Spans) {
  ExpectTable({
      {"[span id=x-1 class=\"a b\"]t[/span]u", "<span id=\"x_1\" class=\"a b\">t</span>u"},
      {"[span class={{c}}/]t", "<span class=\"_abc\"></span>t"},
      {"[span]t", "<span>t</span>"},
  }, [](MarkupTestPage& page) { page.values["c"] = Value("#abc"); });
}

}  // namespace
}  // namespace bh
