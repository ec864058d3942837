#include "web/access/PageProtection.h"

#include <cassert>
#include <memory>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "core/app/PostTask.h"
#include "core/object/HashName.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "files/error/FileError.h"
#include "files/whole/WholeFileRead.h"
#include "net/NetworkLoop.h"
#include "web/front/RequestPath.h"

namespace bh {

namespace {

constexpr uint64_t kProtectionFileLimit = 65536;
constexpr const char* kFallbackProtection = "open_new_moderated";

Value SiteProperty(IObj* site, const char* name) {
  auto* props = CastTo<IProp>(site);
  return props ? props->Get(Value(HashName(name))) : Value();
}

std::string DefaultProtection(const PropertyMap& settings) {
  const Value& def = settings.GetByName("def_protection");
  return def.IsTrue() ? def.GetString() : std::string(kFallbackProtection);
}

// One step of the walk up the folders; owns what the walk needs.
struct ProtectionWalk : std::enable_shared_from_this<ProtectionWalk> {
  InterfacePtr<IObj> site;
  std::function<void(std::string)> callback;
  std::shared_ptr<std::function<void()>> slot = std::make_shared<std::function<void()>>();

  void Run(bool own, std::vector<std::string> path) {
    ComponentPath file;
    const Value sitePath = SiteProperty(site.Get(), "path");
    for (const std::string& part : sitePath.GetStringList()) file.push_back(part);
    file.insert(file.end(), path.begin(), path.end());
    file.push_back("0_protection.txt");
    auto self = shared_from_this();
    CancelHandle handle =
        ReadFileCached(file, 0, kProtectionFileLimit + 1,
                       [self, own, path = std::move(path)](std::string text, uint32_t error) mutable {
          *self->slot = nullptr;
          // A missing file (or folder) means no protection of its own; any other
          // failure must not let a parent's weaker protection apply.
          const bool missing = error == file_error::kFileNotFound || error == file_error::kPathNotFound;
          if ((error != 0 && !missing) || text.size() > kProtectionFileLimit) {
            self->callback(std::string(kUnreadableProtection));
            return;
          }
          std::string name = ProtectionNameFromFile(text, own);
          if (!name.empty()) {
            self->callback(std::move(name));
            return;
          }
          if (!path.empty()) {
            path.pop_back();
            self->Run(false, std::move(path));
            return;
          }
          self->callback(DefaultProtection(SiteProperty(self->site.Get(), "protection_settings").GetMap()));
        });
    *slot = [handle] { handle(); };
  }
};

uint32_t TableLevel(const PropertyMap& table, std::string_view row, std::string_view right) {
  return ParseUInt(table.GetByName(row).GetMap().GetByName(right).GetString());
}

}  // namespace

std::string ProtectionNameFromFile(std::string_view text, bool own) {
  text = TrimBlankBytes(text);
  bool applies = true;
  while (!text.empty()) {
    size_t end = 0;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = TrimBlankBytes(text.substr(0, end));
    if (end < text.size()) end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    text.remove_prefix(end);
    if (line.empty()) continue;
    if (EqualsNoCase(line, "sub")) {
      applies = !own;
    } else if (EqualsNoCase(line, "this")) {
      applies = true;
    } else if (applies) {
      return std::string(line);
    }
  }
  return std::string();
}

std::function<void()> ReadPageProtection(IObj* site, std::vector<std::string> pagePath,
                                         std::function<void(std::string name)> callback) {
  assert(OnNetworkMainThread());
  auto walk = std::make_shared<ProtectionWalk>();
  walk->site = InterfacePtr<IObj>(site);
  walk->callback = std::move(callback);
  std::shared_ptr<std::function<void()>> slot = walk->slot;
  walk->Run(true, std::move(pagePath));
  return [slot] {
    if (auto pending = std::exchange(*slot, nullptr)) pending();
  };
}

uint32_t ComputeAccessBound(IObj* site, std::string_view userName, std::string_view pagePath,
                            std::string_view protection, std::string_view right) {
  if (protection == kUnreadableProtection) return kUnreachableBound;
  const PropertyMap settings = SiteProperty(site, "protection_settings").GetMap();
  const std::string defaultName = DefaultProtection(settings);
  const Value& minimum = settings.GetByName("min_protection");
  const std::string minimumName = minimum.IsTrue() ? minimum.GetString() : std::string();

  const RequestPath parsed{pagePath};
  const char* tableName = "protection";
  if (!parsed.notPagePath && parsed.segments.size() >= 2 && parsed.segments[0] == "users") {
    tableName = !userName.empty() && parsed.segments[1] == userName ? "protection_user_dir"
                                                                    : "protection_other_user_dir";
  }
  const PropertyMap table = SiteProperty(site, tableName).GetMap();
  uint32_t bound = protection.empty() ? 0 : TableLevel(table, protection, right);
  if (bound == 0) bound = TableLevel(table, defaultName, right);
  if (bound == 0) bound = kNoRuleBound;
  if (!minimumName.empty()) bound = std::max(bound, TableLevel(table, minimumName, right));
  return bound;
}

std::function<void()> ResolvePageAccess(IObj* site, std::string_view userName, std::string_view pagePath,
                                        std::string_view protection, std::string_view right,
                                        std::function<void(uint32_t bound, uint32_t zero)> callback) {
  assert(OnNetworkMainThread());
  const uint32_t bound = ComputeAccessBound(site, userName, pagePath, protection, right);
  return PostCancellableToMainThread([bound, callback = std::move(callback)] { callback(bound, 0); });
}

InterfacePtr<IObj> SiteOfVisitor(IObj* visitor) {
  auto* owned = CastTo<IOwned>(visitor);
  if (!owned) return nullptr;
  ObjRef<IObj> store = owned->GetOwner();
  auto* storeOwned = CastTo<IOwned>(store.Get());
  return storeOwned ? InterfacePtr<IObj>(storeOwned->GetOwner().Get()) : nullptr;
}

std::function<void()> CheckAccessLevel(IObj* visitor, uint32_t level, std::string_view pagePath,
                                       std::string_view protection, std::string_view right,
                                       std::function<void(uint32_t result)> callback) {
  std::string userName;
  if (auto* props = CastTo<IProp>(visitor)) userName = props->Get(Value(HashName("username"))).GetString();
  const InterfacePtr<IObj> site = SiteOfVisitor(visitor);
  return ResolvePageAccess(site.Get(), userName, pagePath, protection, right,
                           [level, callback = std::move(callback)](uint32_t bound, uint32_t) {
                             callback(level < bound ? kAccessDeniedCode : 0);
                           });
}

}  // namespace bh
