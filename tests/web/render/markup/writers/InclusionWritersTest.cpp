// Inclusions: output values, other pages through the page view's opener
// (with the visitor's rights, the depth and the work budget), the tag and
// recommendation queries, and nested renders with prefixed value names.
#include "base/text/TextCutting.h"
#include "core/registry/ServiceSlots.h"
#include "tests/web/render/markup/writers/WriterTestSupport.h"
#include "web/render/markup/writers/InclusionWriters.h"
#include "web/render/templates/RenderTemplateText.h"
#include "web/site/pagedb/IPageDB.h"

namespace bh {
namespace {

using test::LastSet;
using test::MarkupTestPage;

class InclusionWritersTest : public test::MarkupWriterTest {
 protected:
  void TearDown() override {
    SetPageOpener(nullptr);
    test::MarkupWriterTest::TearDown();
  }

  // An opener standing in for the page view: "/secret" is refused to the
  // visitor, "/gone" fails, and any other page answers its path in a
  // paragraph, later from the main loop, after reporting the path as the
  // one value it collected.
  void InstallOpener() {
    SetPageOpener([this](std::string_view path, CallbackSet callbacks, PageOpenOutcomes outcomes) -> CancelCallable {
      opened.emplace_back(path);
      depths.push_back(callbacks.inclusionCounter);
      budgets.push_back(callbacks.budget ? callbacks.budget->renderingsLeft : 0);
      std::function<void()> answer;
      if (path == "/secret") {
        answer = outcomes.refused;
      } else if (path == "/gone") {
        answer = outcomes.failed;
      } else {
        answer = [outcomes, path = std::string(path)] {
          if (outcomes.collected) outcomes.collected(ValueList{Value(path)});
          outcomes.content("<p>" + path + "</p>");
        };
      }
      return PostCancellableToMainThread(std::move(answer));
    });
  }

  std::vector<std::string> opened;
  std::vector<uint32_t> depths;
  std::vector<uint32_t> budgets;  // what the render's shared budget had left
};

TEST_F(InclusionWritersTest, OutputPieces) {
  ExpectTable({
      {"[output/]", "<b>plain</b>"},
      {"[output=side/]|", "<i>a_b|0|x%</i>|"},
      {"[output=open/]", "<u>zz"},
      {"[output=none/]x", "x"},
  }, [](MarkupTestPage& page) {
    page.values["output"] = Value("<b>plain</b>");
    page.values["output_side"] = Value("<i>\x02{{w}}\x03|\x02{{missing}}\x03|\x02x%\x03</i>");
    page.values["output_open"] = Value("<u>\x02zz");
    page.values["w"] = Value("a:b");
  });
}

TEST(MirrorPathTest, Resolution) {
  auto home = [] { return std::string("/users/bob"); };
  const struct {
    std::vector<std::string> page;
    const char* written;
    const char* resolved;
  } cases[] = {
      {{"users", "bob"}, "notes", "/users/bob/notes"},
      {{"docs", "intro"}, "notes", "/docs/notes"},
      {{"docs", "intro"}, "./notes", "/docs/intro/notes"},
      {{"docs", "intro"}, "./", "/docs/intro"},
      {{"docs", "intro"}, "/x", "/x"},
      {{"docs", "intro"}, "~/n b", "/users/bob/n%20b"},
      {{}, "./a", "/a"},
      {{}, "a/b/", "/a/b"},
      {{"a b", "c"}, "d", "/a%20b/d"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveMirrorPath(c.written, c.page, home), c.resolved) << c.written;
}

TEST_F(InclusionWritersTest, MirrorOpensThroughThePageView) {
  InstallOpener();
  ExpectTable({
      {"[mirror]notes[/mirror]x", "<p>/docs/notes</p>x"},
      {"[mirror=/a/][mirror=./b/]", "<p>/a</p><p>/docs/intro/b</p>"},
      // The visitor may not read it, or it cannot be read: nothing of it.
      {"a[mirror=/secret/]b[mirror=/gone/]c", "abc"},
      // Paths that name no page are not opened.
      {"[mirror=//evil.test/x/][mirror=/0_site/x/][mirror][/mirror]x", "x"},
  });
  EXPECT_EQ(std::count(opened.begin(), opened.end(), "//evil.test/x"), 0);
  EXPECT_TRUE(std::all_of(depths.begin(), depths.end(), [](uint32_t d) { return d == 1; }));
  // Each render has one budget, which every inclusion draws on.
  EXPECT_EQ(budgets[0], RenderBudget::kMaxRenderings - 1);
  EXPECT_EQ(budgets[1], RenderBudget::kMaxRenderings - 1);
  EXPECT_EQ(budgets[2], RenderBudget::kMaxRenderings - 2);
}

TEST_F(InclusionWritersTest, MirrorKeepsWhatTheIncludedPageCollected) {
  InstallOpener();
  MarkupTestPage page(test::Answers::Later);
  EXPECT_EQ(RenderOnce(page, "[mirror=/a/]x[mirror=/secret/][mirror=/b/]"), "<p>/a</p>x<p>/b</p>");
  EXPECT_EQ(page.collected, (ValueList{Value("/a"), Value("/b")}));
}

TEST_F(InclusionWritersTest, MirrorDepthAndWorkAreBounded) {
  InstallOpener();
  for (uint32_t start : {0u, 11u, 12u}) {
    MarkupTestPage page(test::Answers::Later);
    CallbackSet callbacks = page.Callbacks(tree.page.Get());
    callbacks.inclusionCounter = start;
    std::string html;
    test::AppLoop loop;
    PendingHandle cancel = CreateMarkupRenderer(
        "[mirror=/a/][mirror=/b/]", callbacks, {}, false, [](std::string_view) { return 2; },
        [](std::string_view) { return true; }, nullptr, [&](std::string out, ValueList) {
          html = std::move(out);
          test::AppLoop::Stop();
        });
    loop.Run();
    // The first inclusion gives its depth back before the second starts.
    EXPECT_EQ(html, start > 11 ? "" : "<p>/a</p><p>/b</p>") << start;
  }
  // Inclusions that each include several others multiply: a shared budget
  // for the whole render stops them.
  MarkupTestPage page(test::Answers::Later);
  CallbackSet callbacks = page.Callbacks(tree.page.Get());
  callbacks.budget = std::make_shared<RenderBudget>();
  callbacks.budget->renderingsLeft = 2;
  std::string html;
  test::AppLoop loop;
  PendingHandle cancel = CreateMarkupRenderer(
      "[mirror=/a/][content/][mirror=/b/]", callbacks, {}, false, [](std::string_view) { return 2; },
      [](std::string_view) { return true; }, nullptr, [&](std::string out, ValueList) {
        html = std::move(out);
        test::AppLoop::Stop();
      });
  loop.Run();
  EXPECT_EQ(html, "<p>/a</p>");
  EXPECT_EQ(callbacks.budget->renderingsLeft, 0u);
}

TEST(MarkupBlockEndTest, Table) {
  EXPECT_TRUE(EndsMarkupBlock(" \n"));
  EXPECT_TRUE(EndsMarkupBlock("<div>x</div>\n"));
  EXPECT_FALSE(EndsMarkupBlock("<div>x</div>."));
  EXPECT_FALSE(EndsMarkupBlock("x"));
}

TEST_F(InclusionWritersTest, TemplateBlocksEndLines) {
  // A stand-in element drawn through a template: its HTML is the element's
  // text, delivered later.
  SetMarkupElementWriter("h", [](const MarkupRendererPtr& self) {
    self->Await(PostCancellableToMainThread(
        [self, html = self->element_text] { FinishTemplateBlock(self, html); }));
  });
  ExpectTable({{"[h]<div>a</div>  [/h]\nb", "<div>a</div>  b"}, {"[h]<div>a</div>[/h]\nb", "<div>a</div>b"}, {"[h]<i>a</i>[/h]\nb", "<i>a</i>\n<br/>\nb"}});
  SetMarkupElementWriter("h", nullptr);
}

// Every level of sources doubles the page requests of a look-up: the
// nesting is bounded, so a short text cannot ask for work without end.
TEST_F(InclusionWritersTest, NestedSourcesAreBounded) {
  for (uint32_t levels : {kMaxSourceDepth, kMaxSourceDepth + 1, 300u}) {
    std::string markup;
    for (uint32_t i = 0; i < levels; ++i) markup += "[source=p]";
    markup += "[if v]x[/if]";
    MarkupTestPage page;
    page.values["v"] = Value("1");
    EXPECT_EQ(RenderOnce(page, markup), levels <= kMaxSourceDepth ? "x" : "") << levels;
    EXPECT_LE(page.asked.size(), size_t{1} << (kMaxSourceDepth + 2)) << levels;
  }
}

// The site's page index as the queries see it.
struct StubPageDb final : IPageDB {
  void* Cast(InterfaceId id) override { return id == IPageDB::kId || id == IObj::kId ? this : nullptr; }
  void AddRef() override {}
  void Release() override {}
  Value AddPage(const StringList&, const PropertyMap&) override { return Value(); }
  ValueList QueryByTags(const StringList& include, const StringList& exclude, const StringList& excludedPath,
                        const std::string& tags, uint32_t offset, uint32_t limit) override {
    calls.push_back(JoinStrings(include, '/') + "|" + JoinStrings(exclude, '/') + "|" + JoinStrings(excludedPath, '/') +
                    "|" + tags + "|" + std::to_string(offset) + "|" + std::to_string(limit));
    return results;
  }
  ValueList RelatedPages(const StringList& include, const StringList& exclude, const StringList& excludedPath,
                         const std::string& tags, ValueList& history, uint32_t offset, uint32_t limit) override {
    calls.push_back("related " + JoinStrings(include, '/') + "|" + JoinStrings(exclude, '/') + "|" +
                    JoinStrings(excludedPath, '/') + "|" + tags + "|" + std::to_string(history.size()) + "|" +
                    std::to_string(offset) + "|" + std::to_string(limit));
    return results;
  }
  ValueList ListNeedsModerationBelow(const StringList&) override { return {}; }
  bool NeedsModeration(const StringList&) override { return false; }

  std::vector<std::string> calls;
  ValueList results;
};

class QueryWritersTest : public test::MarkupWriterTest {
 protected:
  void SetUp() override {
    test::MarkupWriterTest::SetUp();
    SetSiteContentService(&db);
  }
  void TearDown() override {
    SetSiteContentService(nullptr);
    test::MarkupWriterTest::TearDown();
  }

  // Runs one query on a page of the given full path; returns the call.
  std::string Run(const std::string& markup, StringList fullPath, MarkupTestPage& page) {
    db.calls.clear();
    page.values["this_proc_full_path_with_host"] = Value(std::move(fullPath));
    RenderOnce(page, markup);
    return db.calls.empty() ? std::string() : db.calls.back();
  }

  StubPageDb db;
};

TEST_F(QueryWritersTest, TagMatchQuery) {
  db.results = {Value("p1")};
  const struct {
    const char* markup;
    StringList path;
    const char* call;
  } cases[] = {
      {"[query=match_tags tags=a/]", {"h", "docs", "a"}, "h|h/users|h/docs/a|a|0|80"},
      {"[query=match_tags tags={{t}} count=900 offset=1000/]", {"h", "docs"}, "h|h/users|h/docs|x, y|500|500"},
      {"[query=match_tags count=abc/]", {"h", "users", "ann", "notes"}, "h/users/ann||h/users/ann/notes||0|0"},
      {"[query=match_tags/]", {"h", "users"}, "h|h/users|h/users||0|80"},
  };
  for (const auto& c : cases) {
    MarkupTestPage page;
    page.values["t"] = Value("x, y");
    EXPECT_EQ(Run(c.markup, c.path, page), c.call) << c.markup;
    EXPECT_EQ(LastSet(page, "response"), Value(ValueList{Value("p1")})) << c.markup;
  }
  db.results.clear();
  MarkupTestPage named;
  Run("[query=match_tags output=latest tags=a/]", {"h"}, named);
  ASSERT_EQ(named.set.size(), 1u);
  EXPECT_EQ(named.set[0].first, "response_latest");
  EXPECT_TRUE(named.set[0].second.IsEmpty());
  // Without the page's path nothing is asked or published, and the text
  // goes on.
  MarkupTestPage pathless;
  EXPECT_EQ(pathless.Render("[query=match_tags tags=a/]x", tree.page.Get()), "x");
  EXPECT_TRUE(pathless.set.empty());
  MarkupTestPage other;
  EXPECT_EQ(Run("[query=other/]x", {"h"}, other), "");
}

TEST_F(QueryWritersTest, RecommendationQuery) {
  db.results = {Value("r")};
  const struct {
    const char* markup;
    StringList path;
    const char* call;
  } cases[] = {
      {"[query=recommend/]", {"h", "users", "bob", "notes"}, "related h/users/bob||h/users/bob/notes|standard|0|0|5"},
      {"[query=recommend count=900 offset=7/]", {"h", "docs", "a"}, "related h|h/users|h/docs/a|standard|0|7|500"},
      {"[query=recommend count=abc/]", {"h"}, "related h|h/users|h|standard|0|0|0"},
  };
  for (const auto& c : cases) {
    MarkupTestPage page;
    EXPECT_EQ(Run(c.markup, c.path, page), c.call) << c.markup;
    EXPECT_EQ(LastSet(page, "response"), Value(ValueList{Value("r")}));
  }
  MarkupTestPage side;
  Run("[query=recommend output=side/]", {"h"}, side);
  EXPECT_FALSE(LastSet(side, "response_side").IsAbsent());
}

TEST_F(InclusionWritersTest, SourcePrefixesValueNames) {
  ExpectTable({
      {"[source=side]\n[if title=S]prefixed[/if][if other=O]plain[/if]\n[/source]x", "prefixedplainx"},
      {"a\n[source]\nb\n[/source]", "a\n<br/>\nb"},
  }, [](MarkupTestPage& page) {
    page.values["side:title"] = Value("S");
    page.values["title"] = Value("T");
    page.values["other"] = Value("O");
  });
}

}  // namespace
}  // namespace bh
