// Elements drawn through the site's templates: the heading's title, the
// look-up order of template names, recommendation styles, and item lists
// read from the element's text.
#include "core/app/PostTask.h"
#include "tests/web/markup/writers/WriterTestSupport.h"

namespace bh {
namespace {

using test::MarkupTestPage;
using test::WriterCase;

class TemplateElementsTest : public test::MarkupWriterTest {
 protected:
  void SetTemplates(std::initializer_list<std::pair<const char*, const char*>> files) {
    PropertyMap templates;
    for (const auto& [name, text] : files) templates.SetByName(name, Value(text));
    tree.SetSiteProperty(Value(BH_ID("templates")), Value(std::move(templates)));
  }
};

TEST_F(TemplateElementsTest, HeadingTitleAndValues) {
  SetTemplates({{"h.html", "<h2 class=\"{{class}}\">{{title}}</h2>[{{who}}][{{a:b}}]"}});
  const std::string longTitle(300, 'x');
  ExpectTable(
      {
          {"[h]  A B  [/h]z", "<h2 class=\"\">A B</h2>[server][]z"},
          {"[H class=big]<T>[/H]", "<h2 class=\"big\">&lt;T&gt;</h2>[server][]"},
          // The page's own values win over attributes of the same name.
          {"[h who=mallory]T[/h]", "<h2 class=\"\">T</h2>[server][]"},
          // Names with a colon are never taken from the attributes.
          {"[h a:b=1]T[/h]", "<h2 class=\"\">T</h2>[server][]"},
          {("[h]" + longTitle + "[/h]").c_str(),
           ("<h2 class=\"\">" + longTitle.substr(0, 256) + "</h2>[server][]").c_str()},
      },
      [](MarkupTestPage& page) { page.values["who"] = Value("server"); });
  // Without the attribute, the page's value.
  ExpectTable({{"[h]T[/h]", "<h2 class=\"page\">T</h2>[server][]"}},
              [](MarkupTestPage& page) {
                page.values["class"] = Value("page");
                page.values["who"] = Value("server");
              });
  SetTemplates({});
  ExpectTable({{"a[h]T[/h]b", "ab"}});
}

TEST_F(TemplateElementsTest, RecommendStyles) {
  SetTemplates({{"recommend_default.html", "D[{{style}}]{{note}}"}, {"recommend_a_b.html", "AB[{{style}}]"},
                {"recommend.html", "R[{{style}}]"}});
  ExpectTable({
      {"[recommend note=\"<n>\"]x[/recommend]", "D[]&lt;n&gt;"},
      {"[recommend style=\" a/b \"]x[/recommend]", "AB[a_b]"},
      {"[recommend style=other]x[/recommend]", "R[other]"},
  });
  SetTemplates({{"recommend.html", "R[{{style}}]"}});
  ExpectTable({{"[recommend]x[/recommend]", "R[]"}});
  SetTemplates({});
  ExpectTable({{"a[recommend]x[/recommend]b", "ab"}});
}

constexpr const char* kItemLoop =
    "<!--list_start items-->{{title}}|{{link}}|{{link_domain}}|{{author}}|{{img}};<!--list_end items-->"
    "({{style}})";

TEST_F(TemplateElementsTest, ItemBlocks) {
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

TEST_F(TemplateElementsTest, FeedItemAddressesPassTheSchemeCheck) {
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

TEST_F(TemplateElementsTest, LimitsAndTheReportedFeed) {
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
