// Elements drawn through the site's templates: the heading's title, the
// look-up order of template names, recommendation styles.
#include "tests/web/render/markup/writers/WriterTestSupport.h"

namespace bh {
namespace {

using test::MarkupTestPage;
using TemplateElementsTest = test::MarkupWriterTest;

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

}  // namespace
}  // namespace bh
