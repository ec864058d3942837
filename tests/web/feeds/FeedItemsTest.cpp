// The items element: item lists read from the element's text, the checks
// on their addresses, and the limits of what is shown and reported.
#include "tests/web/render/markup/writers/WriterTestSupport.h"

namespace bh {
namespace {

using test::MarkupTestPage;
using FeedItemsTest = test::MarkupWriterTest;

constexpr const char* kItemLoop =
    "<!--list_start items-->{{title}}|{{link}}|{{link_domain}}|{{author}}|{{img}};<!--list_end items-->"
    "({{style}})";

TEST_F(FeedItemsTest, ItemBlocks) {
  SetTemplates({{"items_default.html", kItemLoop}, {"items_x_y.html", "XY{{items:[0]:title}}"}});
  ExpectTable({
      {"[items]\n\nfeed: http://f/rss\ntitle: not an item\nlink: http://a/\n\n"
       "title: <One>\r\nlink: http://a.example/users/anna/post\n\n"
       "title: Two\nlink: https://b.example/~bob\nauthor: Given\n\n"
       "title: Three\nlink: http://c.example/users\n \t\n"
       "title: no link\n\nlink: http://no.title/\n\n"
       "title: Off\nlink: http://d/\ndisabled: true\n\n"
       "title: Off too\nlink: http://d/\ndisabled: 1\n\n"
       "title: On\nlink: http://e/~\ndisabled: TRUE\n\n"
       "title: On too\nlink: http://e/@eve\ndisabled: yes\n[/items]",
       "&lt;One&gt;|http://a.example/users/anna/post|a.example|anna|;"
       "Two|https://b.example/~bob|b.example|Given|;Three|http://c.example/users|c.example||;"
       "On|http://e/~|e||;On too|http://e/@eve|e|eve|;(default)"},
      {"[items][/items]", "(default)"},
  });
}

TEST_F(FeedItemsTest, FeedItemAddressesPassTheSchemeCheck) {
  SetTemplates({{"items.html", kItemLoop}});
  ExpectTable({
      {"[items]title: a\nlink: javascript:alert(1)\n\ntitle: b\nlink: java\tscript:alert(1)\n\n"
       "title: c\nlink: //evil.example/\n\ntitle: d\nlink: data:text/html,x\n\n"
       "title: e\nlink: http://ok.example/\nimg: javascript:alert(1)\n\n"
       "title: f\nlink: http://ok.example/\nimg: //evil.example/p.png\n\n"
       "title: g\nlink: http://ok.example/\nimg: /files/p.png\n\n"
       "title: h\nlink: HTTPS://ok.example/\nimg: https://pics.example/p.png\n[/items]",
       "e|http://ok.example/|ok.example||;f|http://ok.example/|ok.example||;"
       "g|http://ok.example/|ok.example||/files/p.png;"
       "h|HTTPS://ok.example/|ok.example||https://pics.example/p.png;(default)"},
  });
}

TEST_F(FeedItemsTest, LimitsAndTheReportedFeed) {
  SetTemplates({{"items.html", kItemLoop}});
  std::string markup = "[items disp=2 feed=5 style=\"a\"]";
  for (int i = 0; i < 7; ++i) markup += "title: t" + std::to_string(i) + "\nlink: http://h/" + std::to_string(i) + "\n\n";
  markup += "feed: http://late/\n[/items]";
  MarkupTestPage page;
  ValueList collected;
  std::string html;
  {
    test::AppLoop loop;
    page.renderCancel = CreateMarkupRenderer(
        markup, page.Callbacks(tree.page.Get()), {"p"}, false, page.linkPolicy, [](std::string_view) { return true; },
        nullptr, [&](std::string out, ValueList values) {
          html = std::move(out);
          collected = std::move(values);
          test::AppLoop::Stop();
        });
    loop.Run();
  }
  EXPECT_EQ(html, "t0|http://h/0|h||;t1|http://h/1|h||;(a)");
  ASSERT_EQ(collected.size(), 1u);
  const PropertyMap& report = collected[0].GetMap();
  EXPECT_EQ(report.GetByName("disp").GetString(), "2");
  EXPECT_EQ(report.GetById(HashName("items")).GetList().size(), 5u);
}

}  // namespace
}  // namespace bh
