// Links: automatic links, the url element and the url tag, their classes,
// page-relative targets, the place's policy, and addresses that must not
// leave the site.
#include "tests/web/render/markup/writers/WriterTestSupport.h"

namespace bh {
namespace {

using test::LastSet;
using test::MarkupTestPage;
using test::WriterCase;

class LinkWritersTest : public test::MarkupWriterTest {};

PropertyMap Query(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  PropertyMap m;
  for (const auto& [k, v] : pairs) m.SetByName(k, Value(v));
  return m;
}

TEST_F(LinkWritersTest, UrlElementTable) {
  ExpectTable(
      {
          {"[url]http://x.test/a[/url]", "<a class=\"extlink\" href=\"http://x.test/a\">http://x.test/a</a>"},
          {"[url]HTTPS://X.test[/url]", "<a class=\"extlink\" href=\"HTTPS://X.test\">HTTPS://X.test</a>"},
          {"[url]?page=2[/url]", "<a class=\"modelink\" href=\"?page=2\">?page=2</a>"},
          {"[url]./sub page[/url]", "<a class=\"intlink\" href=\"/docs/intro/sub%20page\" >sub page</a>"},
          {"[url]/a b[/url]", "<a class=\"intlink\" href=\"/a%20b\" >/a b</a>"},
          {"[url]notes[/url]", "<a class=\"intlink\" href=\"notes\" >notes</a>"},
          {"[url]ftp:x[/url]", "<a class=\"intlink\" href=\"/\" >ftp:x</a>"},
          {"[url new=2 id=a-1 class=\"b c!\"]http://x.test[/url]",
           "<a id=\"a_1\" class=\"extlink b c_\" href=\"http://x.test\" target=\"_blank\" >http://x.test</a>"},
          {"[url new=yes]/p[/url]", "<a class=\"intlink\" href=\"/p\" >/p</a>"},
          {"[url][/url]x", "x"},
          {"[color=red]a[url]/p[/url]b",
           "<span style=\"color:red;\">a</span><a class=\"intlink\" href=\"/p\" >/p</a><span style=\"color:red;\">b</span>"},
      });
}

// The current query and the visitor's home count only when the page gives
// them during the writer's request; a later answer changes nothing.
TEST_F(LinkWritersTest, AnswersTakenAtOnce) {
  const std::vector<WriterCase> cases = {
      {"[url]??b=3[/url]", "<a class=\"modelink\" href=\"?a=1&amp;b=3\">?a=1&amp;b=3</a>"},
      {"[url=\"??a=&c=x y\"]t[/url]", "<a class=\"modelink\" href=\"?a&amp;b=2&amp;c=x%20y\">t</a>"},
      {"[url]~/x y[/url]", "<a class=\"intlink\" href=\"/users/bob/x%20y\" >/users/bob/x%20y</a>"},
  };
  auto setup = [](MarkupTestPage& page) {
    page.values["this_proc_query"] = Value(Query({{"a", "1"}, {"b", "2"}}));
    page.values["page_user_home_link"] = Value("/users/bob");
  };
  ExpectTable(cases, setup, {"docs", "intro"}, nullptr, true);
  MarkupTestPage late(test::Answers::Later);
  setup(late);
  EXPECT_EQ(late.Render("[url]??b=3[/url][url]~/x[/url]", tree.page.Get()),
            "<a class=\"modelink\" href=\"?b=3\">?b=3</a><a class=\"intlink\" href=\"/x\" >/x</a>");
}

TEST_F(LinkWritersTest, EmptyCurrentQueryAndUserHomes) {
  ExpectTable({{"[url]??[/url]", "<a class=\"modelink\" href=\"\"></a>"},
               {"[url]notes[/url]", "<a class=\"intlink\" href=\"/users/ann/notes\" >notes</a>"},
               {"[url]./[/url]", "<a class=\"intlink\" href=\"/users/ann\" ></a>"}},
              nullptr, {"users", "ann"});
  ExpectTable({{"[url]./x[/url]", "<a class=\"intlink\" href=\"/x\" >x</a>"}}, nullptr, {});
}

TEST_F(LinkWritersTest, UrlTagTable) {
  ExpectTable({
      {"[url=http://x.test]t[/url]", "<a class=\"extlink\" href=\"http://x.test\">t</a>"},
      {"[url=./a id=k]t[/url]", "<a id=\"k\" class=\"intlink\" href=\"/docs/intro/a\" >t</a>"},
      {"[url=\"?x=1\" new=1]t[/url]", "<a class=\"modelink\" href=\"?x=1\" target=\"_blank\" >t</a>"},
      {"[url={{none}}]t[/url]", "t"},
  });
}

TEST_F(LinkWritersTest, PolicyDecidesExternalLinks) {
  const std::vector<WriterCase> shown = {
      {"[url=http://x.test id=k]t[/url]",
       "<a id=\"k\" class=\"extlink\" href=\"http://x.test\">http://x.test</a><a id=\"k\" style=\"display:none;\">t</a>"},
      {"[url]http://x.test[/url]", "<a class=\"extlink\" href=\"http://x.test\">http://x.test</a>"},
      {"[url]/p[/url]", "<a class=\"intlink\" href=\"/p\" >/p</a>"},
  };
  ExpectTable(shown, [](MarkupTestPage& page) { page.linkPolicy = [](std::string_view) { return 1; }; });
  const std::vector<WriterCase> refused = {
      {"[url=http://x.test]t[/url]",
       "<span class=\"disallowedlink\">(link not shown)</span><a style=\"display:none;\">t</a>"},
      {"[url]http://x.test[/url]x", "<span class=\"disallowedlink\">(link not shown)</span>x"},
      {"[url]?a=1[/url]", "<a class=\"modelink\" href=\"?a=1\">?a=1</a>"},
  };
  ExpectTable(refused, [](MarkupTestPage& page) { page.linkPolicy = [](std::string_view) { return 0; }; });
  ExpectTable({{"[url]http://x.test[/url]x", "x"}, {"[url=http://x.test]t[/url]", "<span class=\"disallowedlink\">(link not shown)</span><a style=\"display:none;\">t</a>"}},
              [](MarkupTestPage& page) { page.linkPolicy = [](std::string_view) { return 7; }; });
}

// "//host" and its backslash forms name another host: they are outside
// links under the place's policy, never paths of this site.
TEST_F(LinkWritersTest, ProtocolRelativeTargetsAreOutsideLinks) {
  std::vector<std::string> asked;
  auto setup = [&asked](MarkupTestPage& page) {
    page.linkPolicy = [&asked](std::string_view target) {
      asked.emplace_back(target);
      return 0;
    };
  };
  ExpectTable({{"[url]//evil.test/x[/url]", "<span class=\"disallowedlink\">(link not shown)</span>"},
               {"[url]/\\evil.test[/url]", "<span class=\"disallowedlink\">(link not shown)</span>"},
               {"[url=//evil.test]t[/url]",
                "<span class=\"disallowedlink\">(link not shown)</span><a style=\"display:none;\">t</a>"}},
              setup);
  EXPECT_EQ(asked.front(), "//evil.test/x");
  ExpectTable({{"[url]//x.test[/url]", "<a class=\"extlink\" href=\"//x.test\">//x.test</a>"}});
  // A home link or page path that would start the address with "//" falls
  // back to the site's root.
  ExpectTable({{"[url]~/x[/url]", "<a class=\"intlink\" href=\"/\" >//x</a>"}},
              [](MarkupTestPage& page) { page.values["page_user_home_link"] = Value("/"); }, {"docs", "intro"},
              nullptr, true);
  ExpectTable({{"[url]./x[/url]", "<a class=\"intlink\" href=\"/\" >x</a>"}}, nullptr, {"", "evil.test"});
}

// A template value can hold the visitor's own values (a form key, a name):
// an outside address built with one is not shown; a path of this site is.
TEST_F(LinkWritersTest, ExpandedValuesNeverLeaveTheSite) {
  ExpectTable({{"[url]http://evil.test/?k={{key}}[/url]", "<span class=\"disallowedlink\">(link not shown)</span>"},
               {"[url]{{site}}[/url]", "<span class=\"disallowedlink\">(link not shown)</span>"},
               {"[url=http://evil.test/{{key}}]t[/url]",
                "<span class=\"disallowedlink\">(link not shown)</span><a style=\"display:none;\">t</a>"},
               {"[url]/x?k={{key}}[/url]", "<a class=\"intlink\" href=\"/x?k=s3cret\" >/x?k=s3cret</a>"}},
              [](MarkupTestPage& page) {
                page.values["key"] = Value("s3cret");
                page.values["site"] = Value("http://evil.test/s3cret");
              });
}

TEST_F(LinkWritersTest, ReportsTheTargetAndWindowAnswers) {
  MarkupTestPage page;
  page.values["set_url_new"] = Value("1");
  EXPECT_EQ(RenderOnce(page, "see http://x.test/a?b=1&c go"),
            "see <a class=\"extlink\" target=\"_blank\" href=\"http://x.test/a?b=1&amp;c\">http://x.test/a?b=1&amp;c</a> "
            "&#8197;go");
  EXPECT_EQ(LastSet(page, "url"), Value("http://x.test/a?b=1&c"));
  for (const Value& answer : {Value("0"), Value(), Value(int32_t(0))}) {
    MarkupTestPage quiet;
    quiet.values["set_url_new"] = answer;
    EXPECT_EQ(RenderOnce(quiet, "http://x.test"), "<a class=\"extlink\" href=\"http://x.test\">http://x.test</a> ");
  }
  MarkupTestPage number;
  number.values["set_url_new"] = Value(int32_t(1));
  EXPECT_EQ(RenderOnce(number, "[url]./a b[/url]"),
            "<a class=\"intlink\" href=\"/docs/intro/a%20b\"  target=\"_blank\" >a b</a>");
  EXPECT_EQ(LastSet(number, "url"), Value("/docs/intro/a%20b"));
  MarkupTestPage refused;
  refused.linkPolicy = [](std::string_view) { return 0; };
  RenderOnce(refused, "[url]http://x.test[/url]");
  EXPECT_TRUE(LastSet(refused, "url").IsAbsent());
}

// With the installed template engine in place of the test stand-in: values
// reach attribute texts as they are and are escaped by the writers.
TEST_F(LinkWritersTest, RealTemplateEngine) {
  for (test::Answers answers : {test::Answers::AtOnce, test::Answers::Later}) {
    MarkupTestPage page(answers);
    InstallMarkupWriters();  // replaces the page's stand-in engine
    page.values["x"] = Value("a<b");
    page.values["site"] = Value("http://evil.test/");
    EXPECT_EQ(page.Render("{{x}} [url]/p/{{x}}[/url][url]{{site}}[/url]", tree.page.Get()),
              "a&lt;b <a class=\"intlink\" href=\"/p/a&lt;b\" >/p/a&lt;b</a>"
              "<span class=\"disallowedlink\">(link not shown)</span>");
  }
}

}  // namespace
}  // namespace bh
