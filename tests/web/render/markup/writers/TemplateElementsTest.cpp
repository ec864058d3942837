// Elements drawn through the site's templates: the heading's title, the
// look-up order of template names, recommendation styles, chat rooms, and
// item lists read from the element's text.
#include "base/pack/PackedValue.h"
#include "base/text/BaseEncoding.h"
#include "core/app/PostTask.h"
#include "crypto/Digest.h"
#include "tests/web/render/markup/writers/WriterTestSupport.h"
#include "web/front/FrontKeys.h"

#include <set>
#include <sstream>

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

// A map of string pairs in packed form: header, then each key and value
// (as strings of 2 to 15 bytes or the empty one are written), base32.
std::string PackedPairs(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  std::string bytes{'\x51', static_cast<char>(pairs.size())};
  for (const auto& [key, value] : pairs) {
    for (const std::string& text : {key, value}) bytes += static_cast<char>(0x80 + text.size()) + text;
  }
  return Base32Encode(bytes);
}

TEST_F(TemplateElementsTest, ChatValuesAndParameters) {
  SetTemplates({{"chat.html", "[{{class}}][{{who}}][{{a:b}}]{{params}}"}});
  // The attributes, the element's own name among them, in key order.
  const std::string bigClass = PackedPairs({{"chat", ""}, {"class", "big"}});
  const std::string spoofing = PackedPairs({{"a:b", "10"}, {"chat", ""}, {"who", "mallory"}});
  ExpectTable(
      {
          {"[chat class=big]x[/chat]z", ("[big][server][]" + bigClass + "z").c_str()},
          // The page's values win, and names with a colon never come from
          // the attributes.
          {"[chat who=mallory a:b=10]x[/chat]", ("[][server][]" + spoofing).c_str()},
          {"[chat]x[/chat]", ("[][server][]" + PackedPairs({{"chat", ""}})).c_str()},
      },
      [](MarkupTestPage& page) { page.values["who"] = Value("server"); });
  // The template's own names cannot be given by the element.
  SetTemplates({{"chat.html", "{{params}}"}});
  ExpectTable({{"[chat params=xy]x[/chat]", PackedPairs({{"chat", ""}, {"params", "xy"}}).c_str()}});
  SetTemplates({});
  ExpectTable({{"a[chat]x[/chat]b", "ab"}});
}

class ChatRoomsTest : public TemplateElementsTest {
 protected:
  void SetUp() override {
    TemplateElementsTest::SetUp();
    // The site's chat store, whose secret seeds the room keys.
    chats = bh::testing::Make<bh::testing::TestNode>("chats", bh::testing::StackOf(tree.site));
    CastTo<IProp>(chats.Get())->Set(Value(HashName("name")), Value(HashName("chats")));
    CastTo<IProp>(chats.Get())->Set(Value(HashName("nonce")), Value(kNonce));
  }

  // Renders `markup` on `path` and gives the rooms the render reported.
  std::string RenderRooms(std::string_view markup, std::vector<std::string> path, PropertyMap& rooms) {
    tree.Probe()->received.clear();
    MarkupTestPage page;
    const std::string html = page.Render(markup, tree.page.Get(), nullptr, nullptr, std::move(path), true);
    for (const auto& [message, argument] : tree.Probe()->received) {
      if (message == front::kMsgChatsUpdate) rooms = argument.GetList().at(1).GetMap();
    }
    return html;
  }

  // The key of a room of the page "page" of this site.
  static std::string ExpectedKey(const std::string& room) {
    const std::string id = Sha3_256(room);
    return Base32Encode(id + Sha3_256(id + Sha3_256("page") + kNonce));
  }

  static constexpr const char* kNonce = "site-secret";
  InterfacePtr<IObj> chats;
};

TEST_F(ChatRoomsTest, RoomIdsKeysAndInstances) {
  SetTemplates({{"chat.html", "{{idh}} {{sidh}} "}});
  PropertyMap rooms;
  const std::string html = RenderRooms(
      "[chat]a[/chat][chat idh=spoof sidh=spoof]b[/chat][chat id=\"room one\"]c[/chat][chat]d[/chat]",
      {"forum", "talk"}, rooms);
  const std::vector<std::string> ids = {"/forum/talk", "/forum/talk//2", "room one", "/forum/talk//3"};
  std::vector<std::string> words;
  std::istringstream in(html);
  for (std::string word; in >> word;) words.push_back(word);
  ASSERT_EQ(words.size(), 2 * ids.size()) << html;
  std::set<std::string> instances;
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(words[2 * i], ExpectedKey(ids[i])) << ids[i];
    EXPECT_EQ(words[2 * i].size(), 103u);
    EXPECT_EQ(words[2 * i + 1].size(), 26u);
    instances.insert(words[2 * i + 1]);
  }
  EXPECT_EQ(instances.size(), ids.size()) << "every chat element gets its own instance id";

  // Each room keeps the attributes of its element.
  ASSERT_EQ(rooms.size(), ids.size());
  EXPECT_EQ(rooms.GetByName("/forum/talk").GetMap().size(), 1u);  // the element's own name
  EXPECT_EQ(rooms.GetByName("/forum/talk//2").GetMap().GetByName("idh").GetString(), "spoof");
  EXPECT_EQ(rooms.GetByName("room one").GetMap().GetByName("id").GetString(), "room one");

  // Rendered again: the same room key, a new instance id.
  const std::string again = RenderRooms("[chat]a[/chat]", {"forum", "talk"}, rooms);
  EXPECT_EQ(again.substr(0, 104), words[0] + " ");
  EXPECT_NE(again.substr(104, 26), words[1]);

  // Without the template the room is still opened, and nothing is written.
  SetTemplates({});
  EXPECT_EQ(RenderRooms("a[chat]x[/chat]b", {}, rooms), "ab");
  EXPECT_TRUE(rooms.Contains(Value("/")));
}

TEST_F(ChatRoomsTest, APageNamesAtMost999Rooms) {
  SetTemplates({{"chat.html", "C"}});
  std::string markup;
  for (int i = 0; i < 1000; ++i) markup += "[chat][/chat]";
  markup += "[chat id=own][/chat]";
  PropertyMap rooms;
  const std::string html = RenderRooms(markup, {"p"}, rooms);
  EXPECT_EQ(html, std::string(1000, 'C'));
  EXPECT_EQ(rooms.size(), 1000u);
  EXPECT_TRUE(rooms.Contains(Value("/p//999")));
  EXPECT_TRUE(rooms.Contains(Value("own")));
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
