// The computed properties of the library folders that the control panel
// and the web side read: paths and addresses, sizes, status texts, colours
// and the page tooltip. Nothing here is stored.
#include "base/numbers/DisplayStyle.h"
#include "base/text/Utf8.h"
#include "core/registry/ServiceSlots.h"
#include "web/site/library/FolderMachinery.h"
#include "web/site/library/LibraryFolderBase.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"

namespace bh::library {

namespace {

// Colour indexes of the control panel's colour table.
constexpr int32_t kColourRow = 81;
constexpr int32_t kColourStopped = 84;
constexpr int32_t kColourWaiting = 85;
constexpr int32_t kColourBusy = 86;
constexpr int32_t kColourError = 87;

bool Number(const Value& v, uint32_t& out) {
  if (!v.IsInteger()) return false;
  out = static_cast<uint32_t>(IntOf(v));
  return true;
}

std::string FolderCount(const std::string& prefix, uint32_t n) {
  return prefix + FormatNumberForDisplay(3, n) + (n < 2 ? " folder" : " folders");
}

Value CallError(const Value& error) {
  const ValueFunction& fn = error.GetFunction();
  return fn ? fn(Value()) : Value("");
}

std::string Text(const Value& v) { return v.GetString(); }

bool UpdatingHost(ObjRef<IObj> service, const Value& name) {
  return service && GetProp(service.Get(), kUpdatingHost) == name && !name.IsEmpty();
}

std::string FolderStatus(LibraryFolderBase& folder) {
  const Value error = folder.GetStored(kError);
  if (error.IsTrue()) return CallError(error).GetString();
  uint32_t scanning = 0, inner = 0, waiting = 0;
  const bool scanningIsNumber = Number(folder.Prop(kScanning), scanning);
  if (scanningIsNumber && scanning > 1) return "Scanning";
  const bool waitingIsNumber = Number(folder.Prop(kInnerScanWaiting), waiting);
  if (Number(folder.Prop(kInnerScanning), inner) && inner != 0) {
    return FolderCount("Scanning ", inner + (waitingIsNumber ? waiting : 0));
  }
  if (waitingIsNumber) {
    if (scanningIsNumber && scanning == 1 && waiting == 1) return "Waiting to scan";
    if (waiting != 0) return FolderCount("Waiting to scan ", waiting);
  }
  if (!folder.Prop(kIsSite).IsTrue()) return "OK";
  const Value name = folder.Prop(kName);
  ObjRef<IObj> site = FindSiteObject(name);
  if (site && CastTo<IProp>(site.Get())) {
    const std::string status = Text(GetProp(site.Get(), kStatus));
    if (!status.empty()) return status;
    if (UpdatingHost(GetDdnsService(), name)) return "DDNS updating...";
    if (UpdatingHost(GetAcmeService(), name)) return "ACME updating...";
    const std::string siteError = Text(GetProp(site.Get(), kSiteError));
    if (!siteError.empty()) return siteError;
    return GetProp(site.Get(), kRunning).IsTrue() ? "Online" : "Network Stopped";
  }
  if (GetProp(GetSitesService().Get(), kRunning).IsTrue()) {
    return folder.Prop(kDisabled).IsTrue() ? "Stopped" : "Initializing...";
  }
  return "Network Stopped";
}

int32_t FolderStatusColour(LibraryFolderBase& folder) {
  if (folder.GetStored(kError).IsTrue()) return kColourError;
  uint32_t n = 0;
  if (Number(folder.Prop(kInnerScanning), n) && n != 0) return kColourBusy;
  if (Number(folder.Prop(kInnerScanWaiting), n) && n != 0) return kColourWaiting;
  if (!folder.Prop(kIsSite).IsTrue()) return static_cast<int32_t>(IntOf(folder.Prop(kDColor)));
  const Value name = folder.Prop(kName);
  ObjRef<IObj> site = FindSiteObject(name);
  if (site && CastTo<IProp>(site.Get())) {
    IObj* p = site.Get();
    if (!Text(GetProp(p, kStatus)).empty()) {
      if (!GetProp(p, kListenEntries).IsTrue()) return kColourBusy;
      if (!GetProp(p, kHttpPort).IsTrue() && !GetProp(p, kHttpsPort).IsTrue()) return kColourBusy;
      return GetProp(p, kIsPendingStatus).IsTrue() ? kColourBusy : kColourError;
    }
    if (UpdatingHost(GetDdnsService(), name) || UpdatingHost(GetAcmeService(), name) ||
        !Text(GetProp(p, kSiteError)).empty()) {
      return kColourBusy;
    }
    return GetProp(p, kRunning).IsTrue() ? static_cast<int32_t>(IntOf(folder.Prop(kDColor))) : kColourStopped;
  }
  if (GetProp(GetSitesService().Get(), kRunning).IsTrue() && !folder.Prop(kDisabled).IsTrue()) return kColourBusy;
  return kColourStopped;
}

}  // namespace

std::string ProtectionCell(IProp& node, const Value& own, const Value& sub) {
  std::string text;
  if (own.IsTrue()) {
    text = "\x02X" + own.ToString();
  } else {
    std::string inherited = EffectiveProtection(node);
    text = "\x02Y" + (inherited.empty() ? std::string("open_new_moderated") : inherited);
  }
  if (sub.IsTrue()) text += " / \x02X" + sub.ToString();
  return text;
}

bool GetFolderStatusKey(LibraryFolderBase& folder, uint32_t id, Value& out) {
  switch (id) {
    case kDStatus: out = Value(FolderStatus(folder)); return true;
    case kDStatusColor: out = Value(FolderStatusColour(folder)); return true;
    case kDColor: out = Value(kColourRow); return true;
    case kSStatus: out = Value(int32_t(0)); return true;
    case kSProtection:
      out = Value(ValueList{folder.GetStored(kProtection), folder.GetStored(kProtectionSub)});
      return true;
    case kDProtection:
      out = Value(ProtectionCell(folder, folder.GetStored(kProtection), folder.GetStored(kProtectionSub)));
      return true;
    default: return false;
  }
}

std::string VnameOf(const Value& name) {
  if (name.Type() == ValueType::String) return name.GetString();
  if (name.Type() == ValueType::StringList) {
    const StringList& list = name.GetStringList();
    return list.empty() ? std::string() : list.back();
  }
  return std::string();
}

StringList FullPathOf(IProp& node) {
  ObjRef<IObj> owner = OwnerOf(&node);
  const std::string name = node.Get(Value(kName)).GetString();
  if (GetProp(owner.Get(), kType) == Value(kTypeRootFolder) || !owner) return StringList{name};
  StringList path = GetProp(owner.Get(), kFullPath).GetStringList();
  path.push_back(name);
  return path;
}

bool GetNodePathKey(IProp& node, IObj* identity, uint32_t id, Value& out) {
  switch (id) {
    case kFile: out = Value(StringList(PathOf(identity))); return true;
    case kSitePath: out = Value(StringList(SitePathOf(identity))); return true;
    case kFullPath: out = Value(FullPathOf(node)); return true;
    case kVname: out = Value(VnameOf(node.Get(Value(kName)))); return true;
    case kUrl: out = Value(EntryUrl(node)); return true;
    case kEffectiveType: out = Value(EffectivePageType(node)); return true;
    case kSiteUrl: out = Value(SiteUrl(node)); return true;
    default: return false;
  }
}

bool GetFolderPathKey(LibraryFolderBase& folder, uint32_t id, Value& out) {
  return GetNodePathKey(folder, folder.Self(), id, out);
}

bool GetFolderSizeKey(IProp& folder, uint32_t id, Value& out) {
  if (id != kSSize && id != kDSize) return false;
  const Value bytes = folder.Get(Value(kBytesInner));
  if (id == kSSize) {
    out = Value(uint64_t(bytes.IsInteger() ? IntOf(bytes) : 0));
    return true;
  }
  if (id == kDSize) {
    const Value files = folder.Get(Value(kFilesInner));
    if (!files.IsInteger() || IntOf(files) == 0) {
      out = Value("0 files");
    } else {
      out = Value(FormatBytesWithSymbolForDisplay(2, IntOf(bytes)) + " in " + FormatNumberForDisplay(3, IntOf(files)) +
                  " files");
    }
    return true;
  }
  return false;
}

std::string PageTooltipText(const std::string& url, const PropertyMap& info) {
  std::string text = url;
  static const std::pair<const char*, const char*> kEntries[] = {
      {"title", "\nTitle: "}, {"desc", "\nDesc: "}, {"tags", "\nTags: "}};
  for (const auto& [key, label] : kEntries) {
    std::string clean = SanitizeControlChars(info.GetByName(key).GetString(), LineBreaks::Replace, 4);
    if (!clean.empty()) text += label + clean;
  }
  std::string needmod = SanitizeControlChars(info.GetByName("needmod").GetString(), LineBreaks::Replace, 4);
  if (!needmod.empty() && needmod != "0") text += "\nNeeds Moderation";
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

std::string PageTooltip(LibraryFolderBase& folder) {
  return PageTooltipText(folder.Prop(kUrl).GetString(), folder.GetStored(kPageInfo).GetMap());
}

}  // namespace bh::library
