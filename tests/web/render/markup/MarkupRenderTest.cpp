// The render pass end to end: a golden table of markup and HTML, rendered
// with every answer given at once, given later from the main loop, and
// cancelled midway.
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/web/render/markup/MarkupTestPage.h"
#include "web/WebIds.h"

namespace bh {
namespace {

using test::Answers;
using test::MarkupTestPage;
using test::SiteTree;

struct Golden {
  const char* markup;
  const char* html;
};

const Golden kGolden[] = {
    // Escaping and blanks.
    {"a<b & 'c' \"d\">", "a&lt;b &amp; &#39;c&#39; &quot;d&quot;&gt;"},
    {" lead", "&#8197;lead"},
    {"a  b   c", "a &#8197;b &#8197; c"},
    {"[1] [ x] ok", "[1] [ x] ok"},
    {"tab\there", "tabhere"},
    // Line ends.
    {"one\ntwo", "one\n<br/>\ntwo"},
    {"one\r\ntwo", "one\n<br/>\ntwo"},
    {"[indent]\nin\n[/indent]\nafter\nlast",
     "\n<div style=\"text-align:left;margin-left:2em;\">\nin\n</div>\nafter\n<br/>\nlast"},
    {"[center]c[/center]", "\n<div style=\"text-align:center;\">\nc\n</div>\n"},
    {"[center]a[right]b[/center]c",
     "\n<div style=\"text-align:center;\">\na\n<div style=\"text-align:right;\">\nb\n</div>\n\n</div>\nc"},
    {"[form]\nx\n[/form]", "\n<div><form method=\"post\" enctype=\"multipart/form-data\">\n"
                          "\t<input type=\"hidden\" name=\"form_key\" value=\"@KEY@\"/>\nx\n</form></div>\n"},
    {"[form get=\"notaurl\"]x[/form]", "x"},
    {"[vcenter]v[/vcenter]",
     "<div style=\"height:100%;vertical-align:middle;display:inline-block;\"></div>"
     "<div style=\"vertical-align:middle;display:inline-block;\">v</div>"},
    {"[noscript]n[/noscript]", "<noscript>n</noscript>"},
    {"[vspace=2em;color:red]", "\n<div style=\"height:2em_color_red;\"></div>\n"},
    {"[hspace]", "<div style=\"display:inline-block;width:0;\"></div>"},
    // Quotes; attribute values are escaped.
    {"[quote=\"<x>\" id=\"a&b\"]y[/quote]",
     "\n<div style=\"text-align:left;\" class=\"msgquote msgquote_1\" id=\"a&amp;b\">&lt;x&gt; wrote:<blockquote>\ny"
     "\n</blockquote></div>\n"},
    {"[form get=\"http://x.test/?a=1&b='2'\" new=1]f[/form]",
     "\n<div><form action=\"http://x.test/?a=1&amp;b=&#39;2&#39;\" method=\"get\" target=\"_blank\">\nf\n</form></div>\n"},
    {"[quote=Ann id=q1]\n\n  hi\n[/quote]",
     "\n<div style=\"text-align:left;\" class=\"msgquote msgquote_1\" id=\"q1\">Ann wrote:<blockquote>\nhi\n"
     "</blockquote></div>\n"},
    {"[quote][quote]x[/quote][/quote]",
     "\n<div style=\"text-align:left;\" class=\"msgquote msgquote_1\"><blockquote>\n"
     "\n<div style=\"text-align:left;\" class=\"msgquote msgquote_2\"><blockquote>\nx\n</blockquote></div>\n"
     "\n</blockquote></div>\n"},
    {"[quote]q\n\n[/quote]", "\n<div style=\"text-align:left;\" class=\"msgquote msgquote_1\"><blockquote>\nq\n"
                             "</blockquote></div>\n"},
    {"[quote][indent]x[/quote]",
     "\n<div style=\"text-align:left;\" class=\"msgquote msgquote_1\"><blockquote>\nx\n</blockquote></div>\n"},
    {"[/b][/quote][/center]x", "x"},
    // Inline styles merged into one span.
    {"[b][i]x[/i][/b]y",
     "<span style=\"font-weight:bold;font-style:italic;\">x</span>y"},
    {"[b]x[b]y[/b]z", "<span style=\"font-weight:bold;\">xy</span>z"},
    {"[size=3]a[/size]", "<span style=\"font-size:2.1em;\">a</span>"},
    {"[size=20]a", "<span style=\"font-size:120%;\">a</span>"},
    {"[size=5000]a", "<span style=\"font-size:3000%;\">a</span>"},
    {"[size=-150]a", "<span style=\"font-size:1%;\">a</span>"},
    {"[size=-10]a", "<span style=\"font-size:90%;\">a</span>"},
    {"[size=6]a[size=+2]b", "ab"},
    {"[color=red]a[color=Red]b[/color]c", "<span style=\"color:red;\">ab</span>c"},
    {"[color=\"red;position:fixed\"]a", "<span style=\"color:red_position_fixed;\">a</span>"},
    {"[background={{bg}}]a", "<span style=\"background-color:#abc;\">a</span>"},
    {"[shadow=\"1px 1px <b>\"]a", "<span style=\"text-shadow:1px 1px _b_;\">a</span>"},
    {"[pre][u][s]x",
     "<span style=\"white-space:pre;text-decoration:line-through;text-decoration:underline;\">x</span>"},
    // Template blocks are text.
    {"v={{name}}.", "v=&lt;b&gt;Bob&lt;/b&gt;."},
    {"{{lines}}", "a<br/>b &#8197;c"},
    {"{{open", "{{open"},
    // Elements written directly.
    {"[code]a  <b>\nc[/code]", "<span class=\"inlinecode\"><code>a &#8197;&lt;b&gt;\n<br/>\nc</code></span>"},
    {"[code class=\"x<y z\"]q[/code]", "<span class=\"x_y z inlinecode\"><code>q</code></span>"},
    {"[code][b]x[/b][/code]", "<span class=\"inlinecode\"><code>[b]x[/b]</code></span>"},
    {"[codebox id=\"a\\\"\"]\n\nx\r\ny[/codebox]",
     "\n<div class=\"codebox\" id=\"a\\\"><pre><code>\nx\ny</code></pre></div>\n"},
    {"[unproc]a  <\nb[/unproc]", "<span class=\"unproc\">a  &lt;\n<br/>\nb</span>"},
    {"[placeholder]a--b[/placeholder]", "<!--placeholder a__b-->"},
    {"[PlaceHolder placeholder=\"   \"][/PlaceHolder]", ""},
    {"[sep margin=1em]", "\n<div class=\"separator\" style=\"margin:1em;\"><hr/></div>\n"},
    {"[sep][/sep]", "\n<div class=\"separator\"><hr/></div>\n"},
    {"[clear/][split/]", "<div style=\"clear:both;\"></div><div style=\"display:block;\"></div>"},
    {"[nop][b]hidden[/b][/nop]x", "x"},
    {"[IMG]x[/IMG]y", "y"},
    {"[stream]s[/stream]t", "t"},
    // Unfinished tags become text.
    {"a [b x", "a [b x"},
    {"a [b [i]c", "a [b <span style=\"font-style:italic;\">c</span>"},
    {"[b x\ny", "[b x\n<br/>\ny"},
    // Custom tags.
    {"[custom=plain]", "<em>owner</em>"},
    {"[custom=tpl]", "<i>&lt;b&gt;Bob&lt;/b&gt;</i>"},
    {"[custom=none]x", "x"},
    // Sets and data blocks leave no empty line.
    {"[set a=1]\nx", "x"},
    {"[data]\nk = v\n[/data]\nx", "x"},
    // Automatic links without a writer are text.
    {"see http://x.test/a?b=1&c go", "see http://x.test/a?b=1&amp;c go"},
    {"http:", "http:"},
};

class MarkupRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.SetSiteProperty(Value(ids::kCustomHtml), Value(CustomTags()));
    CastTo<IProp>(tree.page.Get())->Set(Value(BH_ID("name")), Value("page"));
  }
  static PropertyMap CustomTags() {
    PropertyMap tags;
    tags.SetByName("plain", Value("<em>owner</em>"));
    tags.SetByName("tpl", Value("{{}}<i>{{name}}</i>"));
    return tags;
  }
  static void FillValues(MarkupTestPage& page) {
    page.values["name"] = Value("<b>Bob</b>");
    page.values["bg"] = Value("#abc");
    page.values["lines"] = Value("a\nb  c");
  }

  SiteTree tree;
};

TEST_F(MarkupRenderTest, GoldenTableAtOnceAndLater) {
  for (Answers answers : {Answers::AtOnce, Answers::Later}) {
    for (const Golden& g : kGolden) {
      MarkupTestPage page(answers);
      FillValues(page);
      std::string html = page.Render(g.markup, tree.page.Get());
      std::string expected = g.html;
      const size_t at = expected.find("@KEY@");
      if (at != std::string::npos) {
        const size_t start = html.find("value=\"");
        ASSERT_NE(start, std::string::npos) << g.markup;
        const size_t stop = html.find('"', start + 7);
        EXPECT_EQ(stop - start - 7, 52u) << "a base32 SHA3-256 digest";
        expected.replace(at, 5, html.substr(start + 7, stop - start - 7));
      }
      EXPECT_EQ(html, expected) << "markup: " << g.markup << (answers == Answers::AtOnce ? " (at once)" : " (later)");
    }
  }
}


TEST_F(MarkupRenderTest, CancelledMidwayCallsNothingMore) {
  for (const Golden& g : kGolden) {
    MarkupTestPage full(Answers::Later);
    FillValues(full);
    full.Render(g.markup, tree.page.Get());
    const int total = full.answersGiven;
    for (int k = 1; k < total; ++k) {
      MarkupTestPage page(Answers::Later);
      FillValues(page);
      page.cancelAfter = k;
      EXPECT_EQ(page.Render(g.markup, tree.page.Get()), "") << g.markup;
      EXPECT_TRUE(page.cancelled) << g.markup << " after " << k;
      EXPECT_EQ(page.cancelsCalled, 1) << g.markup << " after " << k;
      EXPECT_EQ(page.lateCallbacks, 0) << g.markup << " after " << k;
      EXPECT_EQ(page.answersGiven, k) << g.markup;
      test::Drain();  // nothing the render left behind may run
      EXPECT_EQ(page.answersGiven, k) << g.markup;
    }
  }
}

TEST_F(MarkupRenderTest, CancelBeforeStartAsksNothing) {
  MarkupTestPage page(Answers::AtOnce);
  bool done = false;
  PendingHandle cancel = CreateMarkupRenderer(
      "text", page.Callbacks(tree.page.Get()), {}, false, [](std::string_view) { return 2; },
      [](std::string_view) { return true; }, nullptr, [&](std::string, ValueList) { done = true; });
  cancel();
  test::Drain();
  EXPECT_FALSE(done);
  EXPECT_TRUE(page.asked.empty());
}

// Steps answered at once resume the pass in its loop: the stack does not
// grow with the number of tags.
TEST_F(MarkupRenderTest, LongTextAnsweredAtOnceKeepsTheStackFlat) {
  auto spread = [&](int repeats) {
    std::string text;
    for (int i = 0; i < repeats; ++i) text += "[color=red]x[/color]{{name}}[background=#fff]y\n";
    // An if tag whose pairs are all tried, each answered at once.
    text += "[if";
    for (int i = 0; i < repeats; ++i) text += " k" + std::to_string(i) + "=missing";
    text += "]hidden[/if]";
    text += "[set";
    for (int i = 0; i < repeats; ++i) text += " k" + std::to_string(i) + "=v";
    text += "]";
    MarkupTestPage page(Answers::AtOnce);
    FillValues(page);
    const std::string html = page.Render(text, tree.page.Get());
    EXPECT_EQ(page.set.size(), static_cast<size_t>(repeats));
    EXPECT_EQ(html.find("hidden"), std::string::npos);
    EXPECT_EQ(std::count(page.asked.begin(), page.asked.end(), "k" + std::to_string(repeats - 1)), 1);
    return page.stackHigh - page.stackLow;
  };
  const uintptr_t small = spread(10);
  const uintptr_t large = spread(3000);
  EXPECT_LT(large, small + 4096) << "the stack grew with the number of tags";
}

// Element writers get the renderer's public part: the pass's position in the
// text, the tag being read, its conditions, its outstanding step and its mode
// changes are out of their reach.
template <typename R>
concept ReachesPosition = requires(R& r) { r.cursor; };
template <typename R>
concept ReachesTagBuffer = requires(R& r) { r.tag_buffer; };
template <typename R>
concept ReachesConditions = requires(R& r) { r.condition; };
template <typename R>
concept ReachesPendingStep = requires(R& r) { r.pending_; };
template <typename R>
concept ChangesMode = requires(R& r) { r.Enter(MarkupMode::Idle); };
static_assert(!ReachesPosition<MarkupRenderer> && !ReachesTagBuffer<MarkupRenderer> &&
              !ReachesConditions<MarkupRenderer> && !ReachesPendingStep<MarkupRenderer> &&
              !ChangesMode<MarkupRenderer>);

// The pass's mode at each point a writer can see it: the loop on the stack
// while the writer runs, Waiting once the loop has stopped for the step the
// writer left outstanding, Idle once that step is answered, Finished at the
// end, and Cancelled for good after a cancel.
TEST_F(MarkupRenderTest, TheModeFollowsThePass) {
  using enum MarkupMode;
  std::vector<MarkupMode> seen;
  MarkupRendererPtr held;
  SetMarkupElementWriter("h", [&](const MarkupRendererPtr& self) {
    seen.push_back(self->Mode());
    held = self;
    DropMarkupElement(*self);
    self->Await(PostCancellableToMainThread([&seen, self] {
      seen.push_back(self->Mode());
      self->Answered();
      seen.push_back(self->Mode());
      RenderMarkup(self);
    }));
    seen.push_back(self->Mode());
  });
  MarkupTestPage page(Answers::Later);
  const std::string html = page.Render("a[h]x[/h]b", tree.page.Get());
  SetMarkupElementWriter("h", nullptr);
  EXPECT_EQ(html, "ab");
  EXPECT_EQ(seen, (std::vector<MarkupMode>{Stepping, Stepping, Waiting, Idle}));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->Mode(), Finished);
  held->Reset();
  EXPECT_EQ(held->Mode(), Cancelled);
  RenderMarkup(held);  // a resume that comes after the cancel does nothing
  EXPECT_EQ(held->Mode(), Cancelled);
}

}  // namespace
}  // namespace bh
