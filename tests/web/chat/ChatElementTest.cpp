// The chat element: its template values and packed parameters, and the
// rooms, keys and instances a render reports.
#include <set>
#include <string>

#include "base/text/BaseEncoding.h"
#include "crypto/Digest.h"
#include "tests/web/render/markup/writers/WriterTestSupport.h"
#include "web/front/FrontKeys.h"

namespace bh {
namespace {

using test::MarkupTestPage;
using ChatElementTest = test::MarkupWriterTest;

// A map of string pairs in packed form: header, then each key and value
// (as strings of 2 to 15 bytes or the empty one are written), base32.
std::string PackedPairs(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  std::string bytes{'\x51', static_cast<char>(pairs.size())};
  for (const auto& [key, value] : pairs) {
    for (const std::string& text : {key, value}) bytes += static_cast<char>(0x80 + text.size()) + text;
  }
  return Base32Encode(bytes);
}

TEST_F(ChatElementTest, ChatValuesAndParameters) {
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

class ChatRoomsTest : public ChatElementTest {
 protected:
  void SetUp() override {
    ChatElementTest::SetUp();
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

}  // namespace
}  // namespace bh
