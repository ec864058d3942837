#include <gtest/gtest.h>

#include "tests/web/render/templates/TemplateTestSupport.h"

namespace bh::test {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

void Fill(TestPage& page) {
  PropertyMap& v = *page.vars;
  v.SetByName("yes", Value(int32_t(1)));
  v.SetByName("zero", Value(int32_t(0)));
  v.SetByName("emptytext", Value(""));
  v.SetByName("word", Value("red"));
  v.SetByName("outer", Value("O"));
  ValueList three;
  for (const char* name : {"x", "y", "z"}) {
    PropertyMap item;
    item.SetByName("n", Value(name));
    three.push_back(Value(item));
  }
  v.SetByName("three", Value(three));
  ValueList nested;
  nested.push_back(Value(ValueList{Value("p"), Value("q")}));
  v.SetByName("nested", Value(nested));
  v.SetByName("strings", Value(StringList{"s"}));
  PropertyMap scope;
  scope.SetByName("k", Value("inside"));
  v.SetByName("scope", Value(scope));
}

TEST(TemplateBlocksTest, ConditionsListsAndSources) {
  const Case cases[] = {
      {"truth", "<!--cond_start yes-->T<!--cond_else yes-->F<!--cond_end yes-->", "T"},
      {"false number", "<!--cond_start zero-->T<!--cond_else zero-->F<!--cond_end zero-->", "F"},
      {"missing name takes the else part", "<!--cond_start none-->T<!--cond_else none-->F<!--cond_end none-->", "F"},
      {"end marker names only the part before =", "<!--cond_start word=red-->T<!--cond_end word=red-->",
       "T<!--cond_end word=red-->"},
      {"equal ends at the name", "<!--cond_start word=red-->T<!--cond_end word-->", "T"},
      {"not equal", "<!--cond_start word=!red-->T<!--cond_else word-->F<!--cond_end word-->", "F"},
      {"empty text", "<!--cond_start emptytext=-->E<!--cond_end emptytext-->", "E"},
      {"not empty", "<!--cond_start word=!-->N<!--cond_end word-->", "N"},
      {"present for zero and empty string",
       "<!--cond_start zero=!!-->Z<!--cond_end zero--><!--cond_start emptytext=!!x-->S<!--cond_end emptytext-->"
       "<!--cond_start none=!!-->M<!--cond_end none-->",
       "ZS"},
      {"second else is ordinary text",
       "<!--cond_start zero-->T<!--cond_else zero-->F<!--cond_else zero-->G<!--cond_end zero-->",
       "F<!--cond_else zero-->G"},
      {"parts are rendered", "<!--cond_start yes-->{{word}}<!--cond_end yes-->", "red"},
      {"list cycles parts", "<!--list_start three-->A{{n}}<!--list_next three-->B{{n}}<!--list_end three-->",
       "AxByAz"},
      {"reverse", "<!--list_start !three-->{{n}}<!--list_end !three-->", "zyx"},
      {"reverse needs its own end marker", "<!--list_start !three-->{{n}}<!--list_end three-->[",
       "z<!--list_end three-->[y<!--list_end three-->[x<!--list_end three-->["},
      {"counters", "<!--list_start three-->{{#}}{{-#}}{{%}}{{%3}}{{%0}},<!--list_end three-->",
       "03000,12111,21020,"},
      {"enclosing names stay visible", "<!--list_start three-->{{outer}}<!--list_end three-->", "OOO"},
      {"the element itself", "<!--list_start nested-->[<!--list_start $-->{{$}}{{outer}}<!--list_end $-->]"
                            "<!--list_end nested-->",
       "[pOqO]"},
      {"a non-list is empty", "<!--list_start strings-->x<!--list_end strings-->|"
                              "<!--list_start word-->x<!--list_end word-->",
       "|"},
      {"empty block", "a<!--list_start three--><!--list_end three-->b", "ab"},
      {"source scope", "<!--source_start scope-->{{k}}/{{outer}}/{{word}}<!--source_end scope-->",
       "inside/O/red"},
      {"source of a missing map", "<!--source_start none-->{{word}}<!--source_end none-->", "red"},
  };
  for (bool async : {false, true}) {
    for (const Case& c : cases) {
      TestPage page;
      page.asyncLookUps = async;
      Fill(page);
      EXPECT_EQ(page.Render(c.text), c.expected) << c.name << (async ? " (async)" : "");
    }
  }
}

TEST(TemplateBlocksTest, AnEmptyListBlockLooksNothingUp) {
  TestPage page;
  Fill(page);
  EXPECT_EQ(page.Render("<!--list_start three--><!--list_end three-->"), "");
  EXPECT_EQ(*page.lookUps, 0);
}

// Pages by path; "/secret" is refused, "/gone" fails.
class PageOpenerScope {
 public:
  PageOpenerScope() {
    SetPageOpener([this](std::string_view path, CallbackSet, PageOpenOutcomes out) -> CancelCallable {
      opened.emplace_back(path);
      std::function<void()> outcome;
      if (path == "/secret") {
        outcome = out.refused;
      } else if (path == "/gone") {
        outcome = out.failed;
      } else {
        outcome = [content = out.content, text = "<" + std::string(path) + ">"] { content(text); };
      }
      return PostCancellableToMainThread(std::move(outcome));
    });
  }
  ~PageOpenerScope() { SetPageOpener(nullptr); }
  std::vector<std::string> opened;
};

TEST(TemplateBlocksTest, PageContentAndDeniedContent) {
  const Case cases[] = {
      {"content", "[<!--page_content /a/{{p}}-->]", "[</a/b>]"},
      {"not a page path", "[<!--page_content a-->]", "[]"},
      {"failure inserts nothing", "[<!--page_content /gone-->]", "[]"},
      {"refused without a denied page", "[<!--page_content /secret-->]", "[]"},
      {"refused with a denied page", "<!--denied_content /no-->[<!--page_content /secret-->]", "[</no>]"},
      {"cleared", "<!--denied_content /no--><!--denied_content-->[<!--page_content /secret-->]", "[]"},
      {"denied page of an included template does not apply",
       "<!--include setsdenied-->[<!--page_content /secret-->]", "[]"},
  };
  for (const Case& c : cases) {
    PageOpenerScope opener;
    TestPage page;
    page.vars->SetByName("p", Value("b"));
    page.templates->emplace("setsdenied", "<!--denied_content /no-->");
    EXPECT_EQ(page.Render(c.text), c.expected) << c.name;
  }
  PageOpenerScope opener;
  TestPage page;
  EXPECT_EQ(page.Render("<!--denied_content /no--><!--page_content /secret-->"), "</no>");
  EXPECT_EQ(page.vars->GetByName("content_denied"), 1);
  EXPECT_EQ(page.vars->GetByName("handle_view_req_depth"), 0);
}

}  // namespace
}  // namespace bh::test
