#include "web/render/markup/writers/TemplateElements.h"

#include <algorithm>

#include "base/pack/PackedValue.h"
#include "base/text/BaseEncoding.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/url/Url.h"
#include "core/object/HashName.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "crypto/Digest.h"
#include "crypto/RandomBytes.h"
#include "files/path/SafeFileName.h"
#include "web/front/RequestPath.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/InclusionWriters.h"
#include "web/render/markup/writers/WriterSupport.h"
#include "web/render/templates/RenderTemplateText.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

using TemplateLookup = std::function<PendingHandle(std::string_view, TemplateValueCompletion)>;

// Answers a template name from the element's attributes only where the page
// has no value of that name: values the server provides (the visitor's
// name, keys, addresses) cannot be replaced by an attribute written in the
// text. `attributeNames`: which names the attributes may answer.
PendingHandle AskPageThenAttribute(const MarkupRendererPtr& self, std::string_view name, bool colonNamesToo,
                                   TemplateValueCompletion done) {
  MarkupRenderer& r = *self;
  const Value* attr = nullptr;
  if (colonNamesToo || name.find(':') == std::string_view::npos) attr = r.element_attrs.FindByName(name);
  if (!attr) return r.callbacks.GetValue(name, std::move(done));
  Value fallback = *attr;
  return r.callbacks.GetValue(name, [fallback = std::move(fallback), done = std::move(done)](Value answer) {
    if (answer.IsEmpty() || answer.IsAbsent()) {
      done(fallback);
    } else {
      done(std::move(answer));
    }
  });
}

// Renders `text` with the renderer's callbacks, `lookup` standing in for
// the page's values; the element stays in place until the completion.
void RenderThroughTemplate(const MarkupRendererPtr& self, std::string text, TemplateLookup lookup) {
  MarkupRenderer& r = *self;
  CallbackSet callbacks = r.callbacks;
  callbacks.GetValue = std::move(lookup);
  PendingHandle handle = RenderTemplateText(text, callbacks, [self](std::string html) {
    FinishTemplateBlock(self, std::move(html));
  });
  if (handle) r.pending = std::move(handle);
}

std::string AttributeText(const MarkupRenderer& r, std::string_view key) {
  return r.element_attrs.GetByName(key).GetString();
}

std::string SafeStyle(const MarkupRenderer& r) {
  std::string style = MarkupTrim(AttributeText(r, "style"));
  if (!style.empty()) style = MakeSafeFileName(std::move(style), 253);
  return style;
}

bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// The next block of `text` from `at`: lines up to a blank line or the end.
std::string_view NextBlock(std::string_view text, size_t& at) {
  const size_t start = at;
  size_t blockEnd = at;
  while (at < text.size()) {
    size_t lineEnd = at;
    while (lineEnd < text.size() && text[lineEnd] != '\n' && text[lineEnd] != '\r') ++lineEnd;
    const std::string_view line = text.substr(at, lineEnd - at);
    size_t next = lineEnd;
    if (next < text.size()) next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
    at = next;
    if (IsBlankLine(line)) break;
    blockEnd = lineEnd;
  }
  return TrimBlankBytes(text.substr(start, blockEnd - start));
}

// The author an item's address names: /users/<name>/... or /@name, /~name.
std::string AuthorFromPath(const std::string& path) {
  const RequestPath parsed{std::string_view(path)};
  std::string author;
  if (parsed.segments.size() >= 2 && parsed.segments[0] == "users") {
    author = parsed.segments[1];
  } else if (!parsed.segments.empty() && !parsed.segments[0].empty() &&
             (parsed.segments[0][0] == '@' || parsed.segments[0][0] == '~')) {
    author = parsed.segments[0].substr(1);
  }
  if (author.empty()) return author;
  author = SanitizeControlChars(author, LineBreaks::Replace, 4);
  if (author.size() > 64) author.resize(64);
  return author;
}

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

uint32_t ItemLimit(const MarkupRenderer& r, std::string_view key, uint32_t fallback) {
  const uint32_t n = ParseUInt(AttributeText(r, key));
  if (n == 0) return fallback;
  return std::min<uint32_t>(n, 10000);
}

}  // namespace

std::string SiteTemplateText(const MarkupRenderer& r, std::string_view file) {
  if (!r.callbacks.owner) return {};
  InterfacePtr<IProp> site(GetSiteObject(r.callbacks.owner.Get()));
  if (!site) return {};
  return site->Get(Value(BH_ID("templates"))).GetMap().GetByName(file).GetString();
}

bool IsAllowedItemLink(const MarkupRenderer& r, std::string_view link) {
  for (const std::string& protocol : r.link_protocols) {
    if (StartsWithNoCase(TextSpan(link), protocol)) return true;
  }
  return false;
}

bool IsAllowedItemPicture(std::string_view source) {
  if (StartsWithNoCase(TextSpan(source), "http://") || StartsWithNoCase(TextSpan(source), "https://")) {
    return source.find_first_of("\\\"'<> \t\r\n") == std::string_view::npos;
  }
  return source.starts_with('/') && KeepOnSite(std::string(source)) == source;
}

void StartHeadingElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  std::string text = SiteTemplateText(r, "h.html");
  if (text.empty()) {
    DropMarkupElement(r);
    return;
  }
  RenderThroughTemplate(self, std::move(text), [self](std::string_view name, TemplateValueCompletion done) {
    if (name == "title") {
      std::string title = SanitizeControlChars(MarkupTrim(self->element_text), LineBreaks::Replace, 4);
      if (title.size() > 256) title.resize(256);
      done(Value(std::move(title)));
      return PendingHandle();
    }
    return AskPageThenAttribute(self, name, false, std::move(done));
  });
}

void StartRecommendElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  if (!r.element_text.empty() && r.element_text.front() == '\n') r.element_text.erase(0, 1);
  std::string style = SafeStyle(r);
  std::string text = SiteTemplateText(r, "recommend_" + (style.empty() ? std::string("default") : style) + ".html");
  if (text.empty()) text = SiteTemplateText(r, "recommend.html");
  if (text.empty()) {
    DropMarkupElement(r);
    return;
  }
  RenderThroughTemplate(self, std::move(text),
                        [self, style = std::move(style)](std::string_view name, TemplateValueCompletion done) {
                          if (name == "style") {
                            done(Value(style));
                            return PendingHandle();
                          }
                          return AskPageThenAttribute(self, name, true, std::move(done));
                        });
}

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

void StartItemsElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  const uint32_t feedLimit = ItemLimit(r, "feed", 40);
  const uint32_t displayLimit = ItemLimit(r, "disp", 25);
  const size_t larger = std::max(feedLimit, displayLimit);
  const std::string text = r.element_text;
  const std::string_view body = TrimBlankBytes(std::string_view(text));
  ValueList items;
  size_t at = 0;
  while (items.size() < larger && at < body.size()) {
    const std::string_view block = NextBlock(body, at);
    if (block.empty()) continue;
    PropertyMap m = ParseRecordText(block);
    const Value* feed = m.FindByName("feed");
    if (!feed || !feed->IsTrue()) feed = m.FindByName("privfeed");
    if (feed && feed->IsTrue()) {
      r.item_lists.Set(Value(feed->GetString()), Value(m));
      continue;
    }
    if (!m.GetByName("title").IsTrue() || !m.GetByName("link").IsTrue()) continue;
    const std::string disabled = m.GetByName("disabled").GetString();
    if (disabled == "true" || ParseUInt(disabled) != 0) continue;
    // A feed's item address and picture come from another site: they pass
    // the same scheme check as a link written in the text before a template
    // can put them into an href or src.
    const std::string link = MarkupTrim(m.GetByName("link").GetString());
    if (!IsAllowedItemLink(r, link)) continue;
    m.SetByName("link", Value(link));
    if (const Value* img = m.FindByName("img"); img && !IsAllowedItemPicture(MarkupTrim(img->GetString()))) {
      m.Erase(Value("img"));
    }
    const Url url = ParseUrl(link);
    m.SetByName("link_domain", Value(url.host));
    if (!m.GetByName("author").IsTrue()) {
      std::string author = AuthorFromPath(url.path);
      if (!author.empty()) m.SetByName("author", Value(std::move(author)));
    }
    items.push_back(Value(std::move(m)));
  }
  PropertyMap report = r.element_attrs;
  report.SetById(HashName("items"),
                 Value(ValueList(items.begin(), items.begin() + std::min<size_t>(items.size(), feedLimit))));
  r.collected.push_back(Value(std::move(report)));
  if (items.size() > displayLimit) items.resize(displayLimit);

  std::string style = SafeStyle(r);
  if (style.empty()) style = "default";
  std::string templateText = SiteTemplateText(r, "items_" + style + ".html");
  if (templateText.empty()) templateText = SiteTemplateText(r, "items.html");
  auto shown = std::make_shared<const Value>(Value(std::move(items)));
  RenderThroughTemplate(self, std::move(templateText),
                        [self, shown, style](std::string_view name, TemplateValueCompletion done) {
                          static constexpr std::string_view kItemFields[] = {
                              "img", "link_domain", "link", "title", "desc", "tags", "time", "author"};
                          if (name == "items") {
                            done(*shown);
                          } else if (name == "style") {
                            done(Value(style));
                          } else if (std::find(std::begin(kItemFields), std::end(kItemFields), name) !=
                                     std::end(kItemFields)) {
                            done(Value());
                          } else {
                            return AskPageThenAttribute(self, name, true, std::move(done));
                          }
                          return PendingHandle();
                        });
}

}  // namespace bh
