// Places and policies: message permissions, link protocols, the custom tag
// hook, set and data elements, content inclusion and the report to the site.
#include <gtest/gtest.h>

#include "tests/web/render/markup/MarkupTestPage.h"
#include "web/front/FrontKeys.h"
#include "web/render/markup/MarkupBlocks.h"
#include "web/render/markup/MarkupElementChains.h"
#include "web/render/markup/MarkupMessage.h"

namespace bh {
namespace {

using test::Answers;
using test::MarkupTestPage;
using test::SiteTree;

TEST(MessagePermissionTest, TagTable) {
  const char* always[] = {"b", "B", "i", "s", "u", "code_", "CODE", "desc", "tags", "author"};
  const struct {
    const char* name;
    bool MessageTagFlags::*flag;
  } gated[] = {
      {"quote", &MessageTagFlags::quoteCodebox}, {"codebox", &MessageTagFlags::quoteCodebox},
      {"img", &MessageTagFlags::img},            {"audio", &MessageTagFlags::audio},
      {"video", &MessageTagFlags::video},        {"Video", &MessageTagFlags::video},
      {"url", &MessageTagFlags::url},            {"color", &MessageTagFlags::color},
      {"background", &MessageTagFlags::color},
  };
  MessageTagFlags none;
  MessageTagFlags all{true, true, true, true, true, true};
  for (const char* name : always) {
    EXPECT_TRUE(IsMessageTagAllowed(none, name)) << name;
  }
  for (const auto& g : gated) {
    EXPECT_FALSE(IsMessageTagAllowed(none, g.name)) << g.name;
    MessageTagFlags one;
    one.*g.flag = true;
    EXPECT_TRUE(IsMessageTagAllowed(one, g.name)) << g.name;
    for (const auto& other : gated) {
      if (other.flag != g.flag) {
        EXPECT_FALSE(IsMessageTagAllowed(one, other.name)) << g.name << " " << other.name;
      }
    }
  }
  for (const char* name : {"size", "list", "if", "set", "content", "bb", "", "quotes"}) {
    EXPECT_FALSE(IsMessageTagAllowed(all, name)) << name;
  }
}

class MarkupPolicyTest : public ::testing::Test {
 protected:
  SiteTree tree;
};

TEST_F(MarkupPolicyTest, MessageRendersWithThePagePermissions) {
  const char* message = "[b]x[/b][quote]q[/quote][color=red]c[/color][size=3]s[/size][if a]i[/if]";
  const struct {
    const char* allowed;  // page value set true
    const char* html;
  } cases[] = {
      {"", "<span style=\"font-weight:bold;\">x</span>qcsi"},
      {"allow_message_color", "<span style=\"font-weight:bold;\">x</span>q<span style=\"color:red;\">c</span>si"},
      {"allow_message_quote_codebox",
       "<span style=\"font-weight:bold;\">x</span>\n<div style=\"text-align:left;\" class=\"msgquote msgquote_1\">"
       "<blockquote>\nq\n</blockquote></div>\ncsi"},
  };
  for (Answers answers : {Answers::AtOnce, Answers::Later}) {
    for (const auto& c : cases) {
      MarkupTestPage page(answers);
      page.values["note"] = Value(message);
      page.values["a"] = Value("1");
      if (*c.allowed) page.values[c.allowed] = Value("1");
      EXPECT_EQ(page.Render("<[message message=\" note \"/]>", tree.page.Get()), "&lt;" + std::string(c.html) + "&gt;")
          << c.allowed;
      // The permissions are asked one at a time, then the message; the
      // message's own question for "old_browser" never reaches the page.
      const std::vector<std::string> expected = {
          "old_browser",         "allow_message_img",           "allow_message_color", "allow_message_video",
          "allow_message_audio", "allow_message_quote_codebox", "allow_message_url",   "note"};
      EXPECT_EQ(page.asked, expected);
    }
  }
}

TEST_F(MarkupPolicyTest, MessageWithoutNameAndNonStringAnswer) {
  MarkupTestPage page;
  page.values["message"] = Value(int32_t{5});
  EXPECT_EQ(page.Render("a[message/]b", tree.page.Get()), "ab");
  EXPECT_EQ(page.asked.back(), "message");
}

TEST(LinkProtocolTest, SiteSettingIsNormalised) {
  const struct {
    const char* setting;
    std::vector<std::string> protocols;
  } cases[] = {
      {" HTTPS: ,ftp,ftp::", {"ftp:", "https:"}},
      {"gopher", {"gopher:"}},
      {"", {}},
      {"javascript,data:, VBScript: ,JavaScript::,gopher", {"gopher:"}},
      {"javascript", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormaliseLinkProtocols(c.setting), c.protocols) << c.setting;
  }
}

TEST_F(MarkupPolicyTest, SiteProtocolsDecideAutomaticLinks) {
  SetMarkupAutoLinkWriter([](const MarkupRendererPtr& self, std::string link, Value urlNew) {
    self->output += "<a href=\"" + EscapeMarkupAttribute(link) + "\"" + (urlNew.IsTrue() ? " new" : "") + ">";
    RenderMarkup(self);
  });
  const struct {
    const char* setting;  // empty: no layout settings at all
    const char* markup;
    const char* html;
  } cases[] = {
      {"", "x http://a.test/p y", "x <a href=\"http://a.test/p\" new> y"},
      {"", "EMAIL:me@x[b]z", "<a href=\"EMAIL:me@x\" new><span style=\"font-weight:bold;\">z</span>"},
      {"gopher", "http://a gopher://b", "http://a <a href=\"gopher://b\" new>"},
      {"javascript,data,vbscript", "javascript:alert(1) data:x http://ok", "javascript:alert(1) data:x <a href=\"http://ok\" new>"},
  };
  for (const auto& c : cases) {
    PropertyMap layout;
    if (*c.setting) layout.SetByName("link_protocols", Value(c.setting));
    tree.SetSiteProperty(Value(BH_ID("layout_settings")), Value(layout));
    MarkupTestPage page(Answers::Later);
    page.values["set_url_new"] = Value("1");
    EXPECT_EQ(page.Render(c.markup, tree.page.Get()), c.html) << c.setting;
  }
  // Without an owner the defaults hold.
  MarkupTestPage page;
  EXPECT_EQ(page.Render("magnet:?x", nullptr), "<a href=\"magnet:?x\">");
  SetMarkupAutoLinkWriter(nullptr);
}

TEST_F(MarkupPolicyTest, CustomHookTakesElementsWithOffsets) {
  MarkupTestPage page;
  std::vector<std::string> seen;
  auto hook = [&](std::string_view name, std::string_view text, const PropertyMap& attributes, size_t textStart,
                  size_t textEnd, size_t tagStart, size_t elementEnd) -> std::string {
    seen.push_back(std::string(name) + "|" + std::string(text) + "|" + attributes.GetByName("k").GetString() + "|" +
                   std::to_string(textStart) + "," + std::to_string(textEnd) + "," + std::to_string(tagStart) + "," +
                   std::to_string(elementEnd));
    return name == "nop" || name == "items" ? "<" + std::string(name) + ">" : std::string();
  };
  EXPECT_EQ(page.Render("ab[items k=v]it[b]x[/items]c[nop]n[/nop][code]q[/code]", tree.page.Get(), nullptr, hook),
            "ab<items>c<nop><span class=\"inlinecode\"><code>q</code></span>");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "items|it[b]x|v|13,19,2,27");
  EXPECT_EQ(seen[1].substr(0, 6), "nop|n|");
}

TEST_F(MarkupPolicyTest, ElementsNeedAnOwnerAndAllowedName) {
  MarkupTestPage page;
  EXPECT_EQ(page.Render("[code]x[/code]y", nullptr), "y");
  auto noCode = [](std::string_view name) { return name != "code"; };
  EXPECT_EQ(page.Render("[code]x[/code]y", tree.page.Get(), noCode), "y");
}

TEST_F(MarkupPolicyTest, SetAndDataElementsPublishValues) {
  MarkupTestPage page(Answers::Later);
  page.values["who"] = Value("Ann");
  page.Render("[set \" x \"=1 b=\"{{who}}\" color_link=\"#f00;\" e][/set][set empty]hello[/set]"
              "[data]\ntitle = T\ntags = [\"a\" \"b\"]\nblock = { k = v }\n[/data]",
              tree.page.Get());
  std::vector<std::string> got;
  for (const auto& [name, value] : page.set) {
    std::string text = value.Type() == ValueType::String ? value.GetString() : "#" + std::to_string(int(value.Type()));
    got.push_back(name + "=" + text);
  }
  // Keys in map order; a key is trimmed before "set_" goes in front.
  ASSERT_EQ(got.size(), 8u) << ::testing::PrintToString(got);
  EXPECT_EQ(got[0], "set_x=1");
  EXPECT_EQ(got[1], "set_b=Ann");
  EXPECT_EQ(got[2], "color_link=#f00_");
  EXPECT_EQ(got[3], "set_e=");
  EXPECT_EQ(got[4], "set_empty=hello");
  EXPECT_EQ(got[5], "data_block=#21");
  EXPECT_EQ(got[6], "data_tags=#25");
  EXPECT_EQ(got[7], "data_title=T");

  MarkupTestPage broken;
  broken.Render("[data]a = 1\nb c[/data]", tree.page.Get());
  EXPECT_TRUE(broken.set.empty());
}

TEST_F(MarkupPolicyTest, ContentInclusionIsDepthLimited) {
  for (uint32_t start : {0u, 11u, 12u}) {
    MarkupTestPage page(Answers::Later);
    page.values["main_content"] = Value("<p>main</p>");
    CallbackSet callbacks = page.Callbacks(tree.page.Get());
    callbacks.inclusionCounter = start;
    std::string html;
    test::AppLoop loop;
    PendingHandle cancel = CreateMarkupRenderer(
        "[content][/content][content/]", callbacks, {}, false, [](std::string_view) { return 2; },
        [](std::string_view) { return true; }, nullptr, [&](std::string out, ValueList) {
          html = std::move(out);
          test::AppLoop::Stop();
        });
    loop.Run();
    EXPECT_EQ(html, start > 11 ? "" : "<p>main</p><p>main</p>") << start;
  }
}

TEST_F(MarkupPolicyTest, MapsGoToTheSiteWhenAsked) {
  for (bool report : {false, true}) {
    MarkupTestPage page;
    tree.Probe()->received.clear();
    page.Render("x", tree.page.Get(), nullptr, nullptr, {"docs", "intro"}, report);
    const auto& received = tree.Probe()->received;
    if (!report) {
      EXPECT_TRUE(received.empty());
      continue;
    }
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].first, front::kMsgFeedsUpdate);
    EXPECT_EQ(received[1].first, front::kMsgChatsUpdate);
    EXPECT_EQ(received[2].first, 0xf7be56e6u);
    const ValueList& argument = received[0].second.GetList();
    ASSERT_EQ(argument.size(), 2u);
    EXPECT_EQ(argument[0].GetStringList(), (StringList{"docs", "intro"}));
    EXPECT_EQ(argument[1].Type(), ValueType::Map);
  }
}

TEST_F(MarkupPolicyTest, WritersTakeTheirElementsAndTags) {
  SetMarkupChainWriter("img", [](const MarkupRendererPtr& self, MarkupElementRecord record) {
    self->output += "<img src=\"" + EscapeMarkupAttribute(record.target) + "\">";
    DropMarkupElement(*self);
    RenderMarkup(self);
  });
  SetMarkupTagWriter("span", [](const MarkupRendererPtr& self, MarkupTagHandOff handOff) {
    self->Answered();
    self->output += "<span id=\"" + EscapeMarkupAttribute(handOff.rendered) + "\">";
    self->block_stack.push_back({"span", [](MarkupRenderer& r) {
                                   r.output += "</span>";
                                   return false;
                                 }});
    RenderMarkup(self);
  });
  SetMarkupMediaLinkWriter([](const MarkupRendererPtr& self, std::string source, Value) {
    self->output += "<a>" + EscapeMarkupAttribute(source) + "</a>";
    DropMarkupElement(*self);
    RenderMarkup(self);
  });
  MarkupTestPage page(Answers::Later);
  page.values["who"] = Value("a\"b");
  EXPECT_EQ(page.Render("[span id={{who}}][img]p\"q[/img]x[/span]y", tree.page.Get()),
            "<span id=\"a&quot;b\"><img src=\"p&quot;q\">x</span>y");
  auto noImg = [](std::string_view name) { return name != "img"; };
  EXPECT_EQ(page.Render("[img img={{who}}/][img][/img]", tree.page.Get(), noImg), "<a>a&quot;b</a>");
  SetMarkupChainWriter("img", nullptr);
  SetMarkupTagWriter("span", nullptr);
  SetMarkupMediaLinkWriter(nullptr);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

// A list writer over the block repetition: the items are the page value the
// list names, and inside the block "item" answers for the current item.
void InstallTestListWriter() {
  SetMarkupTagWriter("list", [](const MarkupRendererPtr& self, MarkupTagHandOff handOff) {
    MarkupRenderer& r = *self;
    PendingHandle ask = r.callbacks.GetValue(handOff.rendered, [self](Value answer) {
      MarkupRenderer& q = *self;
      q.Answered();
      auto items = std::make_shared<ValueList>(answer.GetList());
      if (items->empty()) {
        ++q.hidden_depth;  // an empty list writes nothing of its block
        RenderMarkup(self);
        return;
      }
      auto page = q.callbacks.GetValue;
      auto select = [items, page](MarkupRenderer& s, size_t index) {
        s.callbacks.GetValue = [items, page, index](std::string_view name, TemplateValueCompletion done) {
          if (name != "item") return page(name, std::move(done));
          done((*items)[index]);
          return CancelCallable();
        };
      };
      select(q, 0);
      PushListBlock(q, items->size(), page, select);
      RenderMarkup(self);
    });
    r.Await(std::move(ask));
  });
}

TEST_F(MarkupPolicyTest, ListBlocksRepeatPerItem) {
  InstallTestListWriter();
  const struct {
    const char* markup;
    const char* html;
  } cases[] = {
      {"[list=xs][if item=b]B[/if][else]-[/else][/list][if item]after[/if]", "-B-"},
      {"[list=one][if item]1[/if][/list]|", "1|"},
      {"x\n[list=xs]\n[if item=a]A[/if]\n[/list]", "x\n<br/>\nA\n<br/>\n\n<br/>\n\n<br/>\n"},
      {"[list=xs][if item=c]C[/if]", "C"},
      {"[list=none]hidden[/list]shown", "shown"},
  };
  for (Answers answers : {Answers::AtOnce, Answers::Later}) {
    for (const auto& c : cases) {
      MarkupTestPage page(answers);
      page.values["xs"] = Value(ValueList{Value("a"), Value("b"), Value("c")});
      page.values["one"] = Value(ValueList{Value("x")});
      page.values["none"] = Value(ValueList{});
      EXPECT_EQ(page.Render(c.markup, tree.page.Get()), c.html) << c.markup;
    }
  }
  SetMarkupTagWriter("list", nullptr);
}

TEST_F(MarkupPolicyTest, NestedListsStopAtTheRepeatBudget) {
  SetMarkupTagWriter("list", [](const MarkupRendererPtr& self, MarkupTagHandOff) {
    PushListBlock(*self, 3, self->callbacks.GetValue, nullptr);
    RenderMarkup(self);
  });
  std::string markup;
  for (int i = 0; i < 30; ++i) markup += "[list=xs]";
  markup += "x";
  MarkupTestPage page;
  page.values["xs"] = Value(ValueList{Value("a"), Value("b"), Value("c")});
  const std::string html = page.Render(markup, tree.page.Get());
  // 3^30 repetitions were asked for; the budget ends the work.
  EXPECT_GT(html.size(), 1000u);
  EXPECT_LE(html.size(), 2 * size_t{MarkupRenderer::kListRepeatBudget});
  SetMarkupTagWriter("list", nullptr);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST_F(MarkupPolicyTest, ElementChainsRenderInTheirOrder) {
  std::vector<std::string> records;
  for (const char* name : {"img", "video", "audio", "graph", "tags", "url"}) {
    SetMarkupChainWriter(name, [&records](const MarkupRendererPtr& self, MarkupElementRecord r) {
      records.push_back(r.name + " target=" + r.target + " id=" + r.id + " class=" + r.cls + " new=" + r.newText +
                        " base=" + r.basePath + (r.changed ? " changed" : "") + " value=" + r.value.GetString() +
                        " urlnew=" + r.urlNew.GetString());
      DropMarkupElement(*self);
      RenderMarkup(self);
    });
  }
  const struct {
    const char* markup;
    const char* record;
    std::vector<std::string> expanded;
  } cases[] = {
      {"[img id=i class=c img=a.png/]", "img target=a.png id=i class=c new= base= value= urlnew=1", {"a.png", "i", "c"}},
      {"[img img=a.png]b.png[/img]", "img target=b.png id= class= new= base= value= urlnew=1", {"b.png", "", ""}},
      {"[VIDEO id=i class=c video=v.mp4][/VIDEO]", "", {}},
      {"[video id=i class=c video=v.mp4][/video]", "video target=v.mp4 id=i class=c new= base= value= urlnew=",
       {"i", "c", "v.mp4"}},
      {"[graph graph={{g}} id=i/]", "graph target=series id=i class= new= base= value=data urlnew=1", {"{{g}}", "i", ""}},
      {"[graph/]", "", {}},
      {"[tags base_path=/t] a b [/tags]", "tags target=a b id= class= new= base=/t value= urlnew=", {"/t", "a b"}},
      {"[url id=\"a b!\" class=\"x;y z\" new=1] http://{{g}} [/url]",
       "url target=http://series id=a_b_ class=x_y z new=1 base= changed value= urlnew=1",
       {"http://{{g}}", "1", "a b!", "x;y z"}},
      {"[url]/plain[/url]", "url target=/plain id= class= new= base= value= urlnew=1", {"/plain", "", "", ""}},
  };
  for (const auto& c : cases) {
    MarkupTestPage page(Answers::Later);
    page.values["g"] = Value("series");
    page.values["series"] = Value("data");
    page.values["set_url_new"] = Value("1");
    records.clear();
    page.Render(c.markup, tree.page.Get());
    if (*c.record) {
      ASSERT_EQ(records.size(), 1u) << c.markup;
      EXPECT_EQ(records[0], c.record) << c.markup;
    } else {
      EXPECT_TRUE(records.empty()) << c.markup;
    }
    EXPECT_EQ(page.expanded, c.expanded) << c.markup;
  }
  for (const char* name : {"img", "video", "audio", "graph", "tags", "url"}) SetMarkupChainWriter(name, nullptr);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST_F(MarkupPolicyTest, ColumnRunsShareOneContainer) {
  SetMarkupTagWriter("column", [](const MarkupRendererPtr& self, MarkupTagHandOff) {
    MarkupRenderer& r = *self;
    if (!r.columns_open) r.output += "<C>";
    r.columns_open = true;
    r.column_open = true;
    r.output += "<c>";
    PushColumnBlock(r);
    RenderMarkup(self);
  });
  const struct {
    const char* markup;
    const char* html;
  } cases[] = {
      {"[column]a[/column]\n[column]b[/column]after",
       "<C><c>a\n</div></div>\n<c>b\n</div></div>\n</div></div>\nafter"},
      {"[column]a[/column]", "<C><c>a\n</div></div>\n</div></div>\n"},
      {"[quote][column]a[/column][/quote]",
       "\n<div style=\"text-align:left;\" class=\"msgquote msgquote_1\"><blockquote>\na\n</blockquote></div>\n"},
  };
  for (const auto& c : cases) {
    MarkupTestPage page(Answers::Later);
    EXPECT_EQ(page.Render(c.markup, tree.page.Get()), c.html) << c.markup;
  }
  SetMarkupTagWriter("column", nullptr);
}

TEST_F(MarkupPolicyTest, OldBrowsersGetNonBreakingSpaces) {
  MarkupTestPage page;
  page.values["old_browser"] = Value("1");
  EXPECT_EQ(page.Render(" a  b", tree.page.Get()), "&nbsp;a &nbsp;b");
}

}  // namespace
}  // namespace bh
