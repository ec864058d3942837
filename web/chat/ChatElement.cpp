#include "web/chat/ChatElement.h"

#include <memory>
#include <string>

#include "base/pack/PackedValue.h"
#include "base/text/BaseEncoding.h"
#include "core/object/HashName.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "crypto/Digest.h"
#include "crypto/RandomBytes.h"
#include "web/render/markup/writers/MarkupWriters.h"
#include "web/render/markup/writers/TemplateElements.h"

namespace bh {

namespace {

// Chat rooms without an id of their own are named after the page; a page
// may hold at most this many of them.
constexpr int kMaxPageChatRooms = 999;

// The room a chat element opens: its "id" attribute, or the first name
// derived from the page that no earlier chat element of this render took.
// Empty when the page's names are all taken.
std::string ChatRoomId(const MarkupRenderer& r) {
  std::string id = AttributeText(r, "id");
  if (!id.empty()) return id;
  std::string base = "/";
  for (size_t i = 0; i < r.page_path.size(); ++i) {
    if (i > 0) base += '/';
    base += r.page_path[i];
  }
  if (!r.chat_rooms.Find(Value(base))) return base;
  for (int n = 2; n <= kMaxPageChatRooms; ++n) {
    std::string candidate = base + "//" + std::to_string(n);
    if (!r.chat_rooms.Find(Value(candidate))) return candidate;
  }
  return {};
}

// The site's secret that seeds chat room keys: the "nonce" of its chat
// store, empty while the site has none.
std::string ChatNonce(const MarkupRenderer& r) {
  InterfacePtr<IObj> site = GetSiteObject(r.callbacks.owner.Get());
  if (!site) return {};
  IObj* chats = FindChildByValue(CastTo<IChildList>(site.Get()), Value(BH_ID("chats")), Value(BH_ID("name")));
  auto* props = CastTo<IProp>(chats);
  return props ? props->Get(Value(BH_ID("nonce"))).GetString() : std::string();
}

// The key that names a room to the chat service: the room id's digest and
// a digest binding it to the page owner and the site's secret, so that the
// key of another owner's room cannot be made from its id alone.
std::string ChatRoomKey(const MarkupRenderer& r, const std::string& roomId) {
  std::string ownerName;
  if (InterfacePtr<IProp> owner{r.callbacks.owner}) ownerName = owner->Get(Value(BH_ID("name"))).GetString();
  const std::string idDigest = Sha3_256(roomId);
  return Base32Encode(idDigest + Sha3_256(idDigest + Sha3_256(ownerName) + ChatNonce(r)));
}

// What a chat template reads of its room besides the attributes.
struct ChatTemplateValues {
  std::string key;       // the room key
  std::string instance;  // new for every rendering of the element
  std::string params;    // the element's attributes, packed
};

// The chat element joins the writers that InstallMarkupWriters installs.
const MarkupElementRegistration kChatElement("chat", StartChatElement);

}  // namespace

void StartChatElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  const std::string roomId = ChatRoomId(r);
  if (roomId.empty()) {
    DropMarkupElement(r);
    return;
  }
  r.chat_rooms.Set(Value(roomId), Value(r.element_attrs));
  std::string text = SiteTemplateText(r, "chat.html");
  if (text.empty()) {
    DropMarkupElement(r);
    return;
  }
  // Every value the template reads of the room is base32: safe in any
  // attribute or address as it stands.
  auto room = std::make_shared<const ChatTemplateValues>(ChatTemplateValues{
      ChatRoomKey(r, roomId), Base32Encode(RandomBytes(16)), Base32Encode(PackValue(Value(r.element_attrs)))});
  RenderThroughTemplate(self, std::move(text), [self, room](std::string_view name, TemplateValueCompletion done) {
    const std::string* own = name == "idh"      ? &room->key
                             : name == "sidh"   ? &room->instance
                             : name == "params" ? &room->params
                                                : nullptr;
    if (!own) return AskPageThenAttribute(self, name, false, std::move(done));
    done(Value(*own));
    return PendingHandle();
  });
}

}  // namespace bh
