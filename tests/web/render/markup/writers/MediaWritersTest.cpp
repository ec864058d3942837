// Media blocks: presets and site defaults, sizes, positions, visibility,
// the source rules, players, the link that stands for a refused element,
// and the page's description image.
#include "tests/web/render/markup/writers/WriterTestSupport.h"

namespace bh {
namespace {

using test::LastSet;
using test::MarkupTestPage;
using test::WriterCase;

class MediaWritersTest : public test::MarkupWriterTest {
 protected:
  void SetLayout(std::initializer_list<std::pair<const char*, const char*>> settings) {
    PropertyMap layout;
    for (const auto& [k, v] : settings) layout.SetByName(k, Value(v));
    tree.SetSiteProperty(Value(BH_ID("layout_settings")), Value(std::move(layout)));
  }
};

// The default box: midsize (40em by 30em), centred, framed and linked.
std::string Framed(std::string_view src, std::string_view inner = "") {
  return "\n<div class=\"img img_center\"><div class=\"imginner imgframe\">\n\n<div><div style=\"max-width:40em;\">"
         "<a href=\"" + std::string(src) + "\"><img" + std::string(inner) +
         " style=\"max-width:100%;max-height:30em;height:auto;\" src=\"" + std::string(src) +
         "\"/></a></div></div></div></div>\n";
}

TEST_F(MediaWritersTest, ImageTable) {
  ExpectTable({
      {"[img]pic.jpg[/img]", Framed("/files/pic.jpg").c_str()},
      {"[img img=\"a b.png\" id=p-1 class=\"x y!\"/]", Framed("/files/a%20b.png", " id=\"p_1\" class=\"x y_\"").c_str()},
      {"[img style=full]a.png[/img]",
       "\n<div class=\"img img_center\"><div class=\"imginner\">\n\n<div><div style=\"\"><img "
       "style=\"max-width:100%;max-height:100%;height:auto;\" src=\"/files/a.png\"/></div></div></div></div>\n"},
      {"[img style=inline width=300]a.png[/img]",
       "<div class=\"img img_inline\"><div class=\"imginner\">\n<div><div style=\"max-width:300px;\"><img "
       "style=\"max-width:100%;max-height:100%;height:auto;\" src=\"/files/a.png\"/></div></div></div></div>"},
      {"[img style=leftthumb width=\"1;x\" height=50% comment=\" Nice <b> \"]a.png[/img]",
       "\n<div class=\"img img_floatleft\"><div class=\"imginner imgframe\">\n\n<div><div style=\"\"><a "
       "href=\"/files/a.png\"><img style=\"max-width:100%;max-height:50%;height:auto;\" title=\"Nice &lt;b&gt;\" "
       "src=\"/files/a.png\"/></a></div></div><div class=\"imgcomment\" style=\"\"><div "
       "class=\"imgcomment_inner\">Nice &lt;b&gt;</div></div></div></div>\n"},
      {"[img style=thumb width=12345678901234567 no_link=1 pos=\"a b\"]a.png[/img]",
       "\n<div class=\"img img_a_b\"><div class=\"imginner imgframe\">\n\n<div><div style=\"\"><img "
       "style=\"max-width:100%;max-height:10em;height:auto;\" src=\"/files/a.png\"/></div></div></div></div>\n"},
      {"[img hide=0]a.png[/img]x", "x"},
      {"[img show=false]a.png[/img]x", "x"},
      {"[img show=yes frame=false]a.png[/img]",
       "\n<div class=\"img img_center\"><div class=\"imginner\">\n\n<div><div style=\"max-width:40em;\"><img "
       "style=\"max-width:100%;max-height:30em;height:auto;\" src=\"/files/a.png\"/></div></div></div></div>\n"},
      {"[url=/p]a[img]b.png[/img][/url]",
       "<a class=\"intlink\" href=\"/p\" >a\n<div class=\"img img_center\"><div class=\"imginner imgframe\">\n\n<div>"
       "<div style=\"max-width:40em;\"><img style=\"max-width:100%;max-height:30em;height:auto;\" "
       "src=\"/files/b.png\"/></div></div></div></div>\n</a>"},
  });
}

TEST_F(MediaWritersTest, SourceRules) {
  const std::vector<std::pair<const char*, const char*>> sources = {
      {"javascript:alert(1)", "/"},
      {"data:image/png;base64,xx", "/"},
      {"mailto:a@b.test", "/"},
      {"HTTP://x.test/a.png", "HTTP://x.test/a.png"},
      {"https://x.test/a.png", "https://x.test/a.png"},
      {"~/a b.jpg", "/users/bob/a%20b.jpg"},
      {"./x.png", "/docs/intro/x.png"},
      {"./", "/docs/intro"},
      {"/a b/c.png", "/a%20b/c.png"},
      // Another host is never reached by a path that starts with two
      // slashes, whichever way they lean.
      {"//evil.test/a.png", "/"},
      {"/\\evil.test/a.png", "/"},
      {"\\\\evil.test/a.png", "/"},
  };
  for (const auto& [source, resolved] : sources) {
    MarkupTestPage page;
    page.values["page_user_home_link"] = Value("/users/bob");
    EXPECT_EQ(RenderOnce(page, "[img style=full no_link=1]" + std::string(source) + "[/img]"),
              "\n<div class=\"img img_center\"><div class=\"imginner\">\n\n<div><div style=\"\"><img "
              "style=\"max-width:100%;max-height:100%;height:auto;\" src=\"" +
                  EscapeMarkupAttribute(resolved) + "\"/></div></div></div></div>\n")
        << source;
  }
  const struct {
    std::vector<std::string> path;
    const char* source;
    const char* resolved;
  } relative[] = {
      {{"users", "bob", "notes"}, "pic.jpg", "/users/bob/files/pic.jpg"},
      {{"users"}, "pic.jpg", "/files/pic.jpg"},
      {{}, "./x.png", "/x.png"},
      {{}, "./", "/"},
  };
  for (const auto& c : relative) {
    MarkupTestPage page;
    RenderOnce(page, "[img hide=1]" + std::string(c.source) + "[/img]", c.path);
    EXPECT_EQ(LastSet(page, "img"), Value(c.resolved)) << c.source;
  }
}

// A page value can be the visitor's own (a form key, a name): an address of
// another host that expansion produced is not loaded.
TEST_F(MediaWritersTest, ExpandedValuesNeverLeaveTheSite) {
  for (const char* markup : {"[img hide=1]http://evil.test/{{key}}.png[/img]", "[img hide=1]{{site}}[/img]"}) {
    MarkupTestPage page;
    page.values["key"] = Value("s3cret");
    page.values["site"] = Value("https://evil.test/s3cret.png");
    RenderOnce(page, markup);
    EXPECT_EQ(LastSet(page, "img"), Value("/")) << markup;
  }
  MarkupTestPage local;
  local.values["key"] = Value("k");
  RenderOnce(local, "[img hide=1]/p/{{key}}.png[/img]");
  EXPECT_EQ(LastSet(local, "img"), Value("/p/k.png"));
}

TEST_F(MediaWritersTest, SiteDefaultsAndPresets) {
  SetLayout({{"def_img_style", "tiny"}, {"def_img_pos", "floatright"}, {"def_video_style", "nosuch"}});
  ExpectTable({
      {"[img no_link=1]a.png[/img]",
       "\n<div class=\"img img_floatright\"><div class=\"imginner imgframe\">\n\n<div><div style=\"max-width:20em;\">"
       "<img style=\"max-width:100%;max-height:16em;height:auto;\" src=\"/files/a.png\"/></div></div></div></div>\n"},
      {"[video]v.mp4[/video]",
       "\n<div class=\"img img_center\"><div class=\"imginner imgframe\">\n<div><div style=\"max-width:40em;\"><video "
       "style=\"max-width:100%;max-height:30em;width:100%;height:auto;\" src=\"/files/v.mp4\" "
       "controls=\"controls\"/></div></div></div></div>\n"},
      {"[audio style=small comment=hi][/audio]",
       "\n<div class=\"img img_center\"><div class=\"imginner imgframe\">\n<div><div style=\"max-width:27em;\"><audio "
       "style=\"max-width:100%;max-height:23em;width:100%;height:auto;\" title=\"hi\" controls=\"controls\"/></div>"
       "</div><div class=\"imgcomment\" style=\"width:100%;overflow:hidden;\"><div>hi</div></div></div></div>\n"},
  });
}

TEST_F(MediaWritersTest, RefusedMediaBecomeLinks) {
  auto noMedia = [](std::string_view name) { return name != "img" && name != "video"; };
  ExpectTable({{"[img]a b.jpg[/img]", "\n<div>\n<a href=\"/files/a%20b.jpg\">/files/a b.jpg</a>\n</div>\n"},
               {"[video pos=inline]http://x.test/v[/video]", "<a href=\"http://x.test/v\">http://x.test/v</a>"},
               {"[img]javascript:x[/img]", "\n<div>\n<a href=\"/\">javascript:x</a>\n</div>\n"},
               {"[url=/p]t[img]a.png[/img][/url]", "<a class=\"intlink\" href=\"/p\" >t\n<div>\nNo Image\n</div>\n</a>"},
               {"[img][/img]x", "x"}},
              nullptr, {"docs", "intro"}, noMedia);
  MarkupTestPage page;
  page.values["set_url_new"] = Value("false");
  EXPECT_EQ(page.Render("[img pos=inline]a.png[/img]", tree.page.Get(), noMedia),
            "<a href=\"/files/a.png\" target=\"_blank\">/files/a.png</a>");
}

TEST_F(MediaWritersTest, DescriptionImageElection) {
  const struct {
    Value level;
    const char* markup;
    uint32_t setLevel;  // 0: nothing set
  } cases[] = {
      {Value(), "[img]a.png[/img]", 1},
      {Value(uint32_t(1)), "[img desc=1]a.png[/img]", 2},
      {Value(uint32_t(1)), "[img]a.png[/img]", 0},
      {Value(int64_t(0)), "[img desc=0]a.png[/img]", 0},
      {Value(int32_t(2)), "[img desc=1]a.png[/img]", 0},
  };
  for (const auto& c : cases) {
    MarkupTestPage page;
    page.values["img_desc_level"] = c.level;
    RenderOnce(page, c.markup);
    if (c.setLevel == 0) {
      EXPECT_TRUE(LastSet(page, "img").IsAbsent()) << c.markup;
    } else {
      EXPECT_EQ(LastSet(page, "img_desc_level"), Value(c.setLevel)) << c.markup;
      EXPECT_EQ(LastSet(page, "img"), Value("/files/a.png")) << c.markup;
    }
  }
}

}  // namespace
}  // namespace bh
