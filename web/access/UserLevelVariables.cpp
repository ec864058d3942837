#include "web/access/UserLevelVariables.h"

#include "core/app/PostTask.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/IMsg.h"
#include "web/access/UserLevels.h"
#include "web/access/UserRecord.h"
#include "web/front/FrontKeys.h"

namespace bh {
namespace {

PageUserLevelLookup& InstalledLookup() {
  static PageUserLevelLookup lookup;
  return lookup;
}

std::string AskSite(IObj* site, uint32_t message, uint32_t level) {
  auto* msg = CastTo<IMsg>(site);
  if (!msg) return std::string();
  return msg->Handle(Value(message), Value(level)).CopyString();
}

// Multi-byte whitespace in UTF-8 (U+0085, U+00A0, U+1680, U+180E,
// U+2000-U+200D, U+2028, U+2029, U+202F, U+205F, U+2060, U+3000, U+FEFF).
size_t MultiByteSpace(const unsigned char* p, size_t left) {
  if (left >= 2 && p[0] == 0xC2 && (p[1] == 0x85 || p[1] == 0xA0)) return 2;
  if (left < 3) return 0;
  const unsigned a = p[0], b = p[1], c = p[2];
  if (a == 0xE1 && ((b == 0x9A && c == 0x80) || (b == 0xA0 && c == 0x8E))) return 3;
  if (a == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8D) || c == 0xA8 || c == 0xA9 || c == 0xAF)) return 3;
  if (a == 0xE2 && b == 0x81 && (c == 0x9F || c == 0xA0)) return 3;
  if (a == 0xE3 && b == 0x80 && c == 0x80) return 3;
  if (a == 0xEF && b == 0xBB && c == 0xBF) return 3;
  return 0;
}

}  // namespace

size_t WhitespaceLengthAt(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  if (*p <= 0x20) return 1;
  return MultiByteSpace(p, text.size() - at);
}

std::string SiteLevelName(IObj* site, uint32_t level) {
  std::string name = AskSite(site, front::kMsgLevelName, level);
  return name.empty() ? LevelDisplayName(level) : name;
}

std::string SiteLevelId(IObj* site, uint32_t level) {
  std::string id = AskSite(site, front::kMsgLevelId, level);
  return id.empty() ? LevelIdName(level) : id;
}

void AddUserLevelVariables(PropertyMap& record, uint32_t level, IObj* site) {
  record.SetByName("level", Value(level));
  record.SetByName("levelname", Value(SiteLevelName(site, level)));
  record.SetByName("levelid", Value(SiteLevelId(site, level)));
  if (level >= kAdminLevel) record.SetByName("is_admin", Value(int32_t(1)));
  if (level >= kModLevel) record.SetByName("is_mod", Value(int32_t(1)));
}

void AddSessionLevelVariables(PropertyMap& user, PropertyMap& session, PropertyMap& vars, uint32_t level,
                              IObj* site) {
  AddUserLevelVariables(user, level, site);
  user.Erase(Value("password"));
  session.SetByName("level", Value(level));
  session.SetByName("user", Value(user));
  vars.SetByName("session", Value(session));
}

void SetPageUserLevelLookup(PageUserLevelLookup lookup) { InstalledLookup() = std::move(lookup); }

CancelCallable ResolvePageUserLevel(IObj* site, const std::vector<std::string>& pagePath, std::string_view userName,
                                    uint32_t level, bool withinHome, LevelCompletion completion) {
  const PageUserLevelLookup& lookup = InstalledLookup();
  if (level > 20 && level < 80 && lookup) {
    return lookup(site, pagePath, userName, level, withinHome, std::move(completion));
  }
  return PostCancellableToMainThread([level, completion = std::move(completion)] { completion(level, 0); });
}

CancelCallable GetUserRecord(IObj* site, std::string_view userName, const std::vector<std::string>& pagePath,
                             UserRecordLevelCompletion completion) {
  auto slot = MakeCancelSlot();
  InterfacePtr<IObj> held(site);
  slot->Set(LoadUserRecord(
      site, userName, UserNameMatch::Exact,
      [slot, held, name = std::string(userName), pagePath, completion = std::move(completion)](
          PropertyMap record, uint32_t code) mutable {
        if (code != 0) {
          slot->Clear();
          completion(std::move(record), code);
          return;
        }
        const bool withinHome = pagePath.size() >= 2 && pagePath[0] == "users" && pagePath[1] == name;
        const uint32_t stored = LevelNumberOf(record.GetByName("level"));
        auto shared = std::make_shared<PropertyMap>(std::move(record));
        slot->Set(ResolvePageUserLevel(held.Get(), pagePath, name, stored, withinHome,
                                       [slot, held, shared, completion](uint32_t level, uint32_t) {
                                         slot->Clear();
                                         // Marks of the stored level must not outlive a lower
                                         // level on this page.
                                         shared->Erase(Value("is_admin"));
                                         shared->Erase(Value("is_mod"));
                                         AddUserLevelVariables(*shared, level, held.Get());
                                         completion(std::move(*shared), 0);
                                       }));
      }));
  return [slot] { slot->Cancel(); };
}

bool HasWhitespace(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = WhitespaceLengthAt(text, i);
    if (n) return true;
    ++i;
  }
  return false;
}

bool HasRepeatedWhitespace(std::string_view text) {
  bool previous = false;
  for (size_t i = 0; i < text.size();) {
    const size_t n = WhitespaceLengthAt(text, i);
    if (n && previous) return true;
    previous = n != 0;
    i += n ? n : 1;
  }
  return false;
}

bool HasEdgeWhitespace(std::string_view text) {
  if (text.empty()) return false;
  if (WhitespaceLengthAt(text, 0)) return true;
  for (size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    if (WhitespaceLengthAt(text, text.size() - len) == len) return true;
  }
  return false;
}

}  // namespace bh
