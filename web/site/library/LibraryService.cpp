#include "web/site/library/LibraryService.h"

#include <algorithm>

#include "core/app/ProcessEntry.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IOwned.h"
#include "core/registry/ServiceSlots.h"
#include "core/usage/UsageTag.h"
#include "web/site/library/ILibraryIndex.h"
#include "web/site/library/LibraryKeys.h"

namespace bh {

uint8_t LibraryChangedFlag = 0;

namespace library {

int64_t IntOf(const Value& value) {
  switch (value.Type()) {
    case ValueType::UInt32: return value.AsUInt32();
    case ValueType::Int32: return value.AsInt32();
    case ValueType::UInt64: return static_cast<int64_t>(value.AsUInt64());
    case ValueType::Int64: return value.AsInt64();
    default: return 0;
  }
}

Value GetProp(IObj* object, uint32_t key) {
  IProp* prop = CastTo<IProp>(object);
  return prop ? prop->Get(Value(key)) : Value();
}

Value SendMessage(IObj* object, uint32_t message, const Value& argument) {
  IMsg* msg = CastTo<IMsg>(object);
  return msg ? msg->Handle(Value(message), argument) : Value(ValueType::Absent);
}

ObjRef<IObj> OwnerOf(IObj* object) {
  IOwned* owned = CastTo<IOwned>(object);
  return owned ? owned->GetOwner() : ObjRef<IObj>();
}

ObjRef<IObj> FindDirectChildByProperty(IObj* container, const Value& value, uint32_t key) {
  if (!container) return ObjRef<IObj>();
  if (IChildIndex* index = CastTo<IChildIndex>(container); index && index->HasIndex(key)) {
    ObjectList found = index->FindIndexed(value, key);
    return found.empty() ? ObjRef<IObj>() : ObjRef<IObj>(found.front().Get());
  }
  IChildList* list = CastTo<IChildList>(container);
  if (!list) return ObjRef<IObj>();
  for (const auto& child : list->Data()) {
    if (child && GetProp(child.Get(), key) == value) return ObjRef<IObj>(child.Get());
  }
  return ObjRef<IObj>();
}

ObjRef<IObj> FindSiteObject(const Value& siteName) {
  return FindDirectChildByProperty(GetSitesService().Get(), siteName, kName);
}

namespace {

uint32_t TypeOf(IObj* object) {
  const Value type = GetProp(object, kType);
  return type.Type() == ValueType::UInt32 ? type.AsUInt32() : 0;
}

std::string EffectivePageTypeOf(IProp& folder, bool inheritedOnly) {
  const std::string own = folder.Get(Value(kPageType)).GetString();
  if (own == "forum") return own;
  if (!inheritedOnly) {
    if (!own.empty()) return own;
    if (folder.Get(Value(kHasPage)).IsTrue()) return "page";
  }
  ObjRef<IObj> owner = OwnerOf(&folder);
  IProp* ownerProp = CastTo<IProp>(owner.Get());
  if (!ownerProp) return "files";
  if (TypeOf(owner.Get()) == kTypeLibrary) return "files";
  return EffectivePageTypeOf(*ownerProp, true);
}

// Steps 2 to 4 of the site address, for the site folder itself.
std::string SiteFolderUrl(IProp& site) {
  const Value name = site.Get(Value(kName));
  ObjRef<IObj> siteObject = FindSiteObject(name);
  bool https = false;
  if (siteObject) https = GetProp(siteObject.Get(), kUseHttps).IsTrue();
  std::string url = https ? "https://" : "http://";
  url += name.GetString();
  if (siteObject) {
    const Value port = GetProp(siteObject.Get(), https ? kHttpsPort : kHttpPort);
    if (port.IsInteger()) {
      const int64_t n = IntOf(port);
      if (n != 0 && n != (https ? 443 : 80)) url += ":" + std::to_string(n);
    }
  }
  return url;
}

}  // namespace

std::string EffectivePageType(IProp& node) { return EffectivePageTypeOf(node, false); }

std::string SiteUrl(IProp& node) {
  ObjRef<IObj> owner = OwnerOf(&node);
  IProp* ownerProp = CastTo<IProp>(owner.Get());
  if (!ownerProp) return std::string();
  if (TypeOf(owner.Get()) == kTypeRootFolder) return SiteFolderUrl(node);
  return SiteUrl(*ownerProp);
}

std::string EntryUrl(IProp& node) {
  ObjRef<IObj> owner = OwnerOf(&node);
  IProp* ownerProp = CastTo<IProp>(owner.Get());
  if (!ownerProp) return std::string();
  if (TypeOf(owner.Get()) == kTypeRootFolder) return SiteFolderUrl(node);
  return EntryUrl(*ownerProp) + "/" + node.Get(Value(kName)).GetString();
}

std::string EffectiveProtection(IProp& folder) {
  const Value own = folder.Get(Value(kProtection));
  if (!own.GetString().empty()) return own.GetString();
  ObjRef<IObj> owner = OwnerOf(&folder);
  IProp* ownerProp = CastTo<IProp>(owner.Get());
  if (ownerProp && TypeOf(owner.Get()) == kTypeFolder) {
    const Value sub = ownerProp->Get(Value(kProtectionSub));
    if (!sub.GetString().empty()) return sub.GetString();
    return EffectiveProtection(*ownerProp);
  }
  if (!ownerProp || TypeOf(owner.Get()) != kTypeRootFolder) return std::string();
  ObjRef<IObj> site = FindSiteObject(folder.Get(Value(kName)));
  if (!site) return "open_new_moderated";
  const Value settings = GetProp(site.Get(), kProtectionSettings);
  return settings.GetMap().GetByName("def_protection").GetString();
}

void DecrementCounter(IProp& object, uint32_t key) {
  const int64_t value = IntOf(object.Get(Value(key)));
  object.Set(Value(key), Value(static_cast<int64_t>(value > 0 ? value - 1 : 0)));
}

int64_t AddToIntPropertyFloored(IProp& object, uint32_t key, int64_t delta) {
  if (delta > 0) return AddToIntProperty(object, Value(key), delta);
  const int64_t value = IntOf(object.Get(Value(key)));
  const int64_t down = -delta;
  const int64_t result = value - std::min(value, down);
  object.Set(Value(key), Value(result));
  return result;
}

LibraryUsageScope::LibraryUsageScope(uint32_t subcategory) : saved_(GetUsageTag()), active_(UsageTagsOn()) {
  if (active_) SetUsageTag(9, subcategory);
}

LibraryUsageScope::~LibraryUsageScope() {
  if (active_) SetUsageTag(saved_ & 0xff, saved_ >> 8);
}

bool ApplicationIsClosing() {
  const Value status = GetProp(GetAppObject(), kLoadStatus);
  return status == Value(kStateTerminating) || status == Value(kStateQuitting);
}

}  // namespace library
}  // namespace bh
