#include <gtest/gtest.h>

#include "tests/web/render/templates/TemplateTestSupport.h"

namespace bh::test {
namespace {

size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(RenderTemplateTextTest, DepthLimit) {
  TestPage page;
  page.templates->emplace("self", "x<!--include self-->");
  // Depths 0 to 128 run: 129 levels.
  EXPECT_EQ(Count(page.Render("<!--include self-->"), "x"), 128u);
  EXPECT_EQ(page.Render("a<!--include self-->", TemplateMode::Full, 127), "ax");
  EXPECT_EQ(page.Render("a<!--include self-->", TemplateMode::Full, 128), "a");
  EXPECT_EQ(page.Render("a{{b}}", TemplateMode::Full, 129), "");
}

TEST(RenderTemplateTextTest, SelfIncludingTwiceIsBoundedInTotalWork) {
  TestPage page;
  page.templates->emplace("twice", "<!--include twice--><!--include twice-->y");
  const std::string out = page.Render("<!--include twice-->");
  // Without a total bound this would be 2^129 renderings.
  EXPECT_LE(Count(out, "y"), size_t(RenderBudget::kMaxRenderings));
  EXPECT_GT(Count(out, "y"), 1000u);
}

// Output is charged where it is made, not again at every level it passes
// through; what passes the bound is cut and the budget says so.
TEST(RenderTemplateTextTest, OutputIsChargedOnceAndItsBoundIsReported) {
  const uint64_t saved = RenderOutputLimit();
  RenderOutputLimit() = 4096;
  TestPage page;
  page.vars->SetByName("v", Value(std::string(1000, 'v')));
  for (int level = 0; level < 8; ++level) {
    page.templates->emplace("l" + std::to_string(level), "<!--include l" + std::to_string(level + 1) + "-->");
  }
  page.templates->emplace("l8", std::string(2000, 't') + "<!--cond_start v-->{{v}}<!--cond_end v-->");
  page.templates->emplace("big", std::string(1000, 'b') + "<!--include big--><!--include big-->");
  const auto render = [&](std::string_view text) {
    CallbackSet c = page.Callbacks();
    c.budget = std::make_shared<RenderBudget>();
    auto [out] = Await<std::string>(
        [&](std::function<void(std::string)> done) { return RenderTemplateText(text, c, std::move(done)); });
    return std::pair{out, c.budget->outputOverrun};
  };
  const auto [deep, deepOver] = render("<!--include l0-->");
  EXPECT_EQ(deep.size(), 3000u);
  EXPECT_FALSE(deepOver);
  const auto [big, bigOver] = render("<!--include big-->");
  EXPECT_LE(big.size(), 4096u);
  EXPECT_TRUE(bigOver);
  RenderOutputLimit() = saved;
}

TEST(RenderTemplateTextTest, NeverCompletesInsideTheCallAndCancelBeforeRunIsClean) {
  for (uint32_t depth : {0u, 200u}) {
    TestPage page;
    CallbackSet c = page.Callbacks();
    c.nestingDepth = depth;
    bool called = false;
    CancelCallable cancel = RenderTemplateText("{{a}}", c, [&](std::string) { called = true; });
    EXPECT_FALSE(called);
    cancel();
    Drain();
    EXPECT_FALSE(called) << depth;
  }
}

TEST(RenderTemplateTextTest, CancelWhileWaitingForALookUp) {
  TestPage page;
  page.asyncLookUps = true;
  CallbackSet c = page.Callbacks();
  bool called = false;
  CancelCallable cancel = RenderTemplateText("<!--include x-->{{a}}{{b}}", c, [&](std::string) { called = true; });
  // Let the processor start and wait for its first look-up, then withdraw.
  PostToMainThread([&] {
    EXPECT_EQ(*page.lookUps, 1);
    cancel();
  });
  Drain();
  Drain();
  EXPECT_FALSE(called);
  EXPECT_EQ(*page.lookUps, 1);
}

TEST(RenderTemplateTextTest, NestedSetIsSeenOutside) {
  TestPage page;
  page.templates->emplace("setter", "<!--set v=1-->");
  EXPECT_EQ(page.Render("<!--include setter-->{{v}}"), "1");
}

TEST(RenderTemplateTextTest, ParsedOnceWhileTheTextIsUnchanged) {
  ClearTemplateCache();
  TestPage page;
  page.templates->emplace("t", "a{{b}}");
  page.Render("<!--include t--><!--include t-->");
  const size_t kept = TemplateCacheSize();
  EXPECT_EQ(kept, 2u);  // the page and "t"
  page.Render("<!--include t--><!--include t-->");
  EXPECT_EQ(TemplateCacheSize(), kept);
  (*page.templates)["t"] = "changed {{b}}";
  EXPECT_EQ(page.Render("<!--include t-->"), "changed ");
}

}  // namespace
}  // namespace bh::test

namespace bh::test {
namespace {

TEST(RenderTemplateTextTest, ManyUnclosedBracesStayText) {
  TestPage page;
  // Each "{{" but the last is unclosed: copied as text, found in linear
  // time; the last one closes on the "}}" with an empty name.
  const std::string text = std::string(2 * 50000, '{') + "}}";
  EXPECT_EQ(page.Render(text), std::string(2 * 49999, '{'));
}

}  // namespace
}  // namespace bh::test
