// The scan of one library folder: the listing in paced batches, each name
// handed to the entry reader, the removal of what the listing no longer
// holds, and last the page information of a page folder.
#include <memory>

#include "base/text/NumberText.h"
#include "core/app/PostTask.h"
#include "core/object/IChildList.h"
#include "core/object/IOwned.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "files/dirs/EnumDirectoryPaced.h"
#include "files/error/FileError.h"
#include "files/system/IAsyncFileSys.h"
#include "files/whole/WholeFileRead.h"
#include "web/site/RecordText.h"
#include "web/site/library/FolderMachinery.h"
#include "web/site/library/LibraryFolderBase.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"

namespace bh::library {

namespace {

using Slot = std::shared_ptr<std::function<void()>>;

// A scan whose directory cannot be listed tries again after this long.
constexpr int32_t kListingRetrySeconds = 30;

void CallSlot(const Slot& slot) {
  if (!slot || !*slot) return;
  std::function<void()> fn = std::move(*slot);
  *slot = nullptr;
  fn();
}

ComponentPath Append(ComponentPath path, const std::string& name) {
  path.push_back(name);
  return path;
}

struct ScanJob {
  LibraryFolderBase* folder;
  Slot entryEnd;
  Slot listing;
  std::vector<std::string> pendingNames;
  std::function<void()> nextBatch;
  ScanDone done;
};

// The stop action of the listing and waiting phases.
std::function<void()> ListingStop(const std::shared_ptr<ScanJob>& job) {
  Slot listing = job->listing;
  Slot entryEnd = job->entryEnd;
  LibraryFolderBase* folder = job->folder;
  return [listing, entryEnd, folder] {
    CallSlot(listing);
    CallSlot(entryEnd);
    folder->TakeProp(kScanning);
  };
}

void MarkWaiting(LibraryFolderBase* folder) { folder->SetProp(kScanning, Value(int32_t(1))); }

void RemoveUnseenChildren(LibraryFolderBase& folder) {
  uint32_t i = 0;
  while (i < static_cast<uint32_t>(folder.Count())) {
    IObj* child = folder.GetChild(i);
    IProp* prop = CastTo<IProp>(child);
    if (!prop || !prop->Set(Value(kPrescan), Value()).IsTrue()) {
      ++i;
      continue;
    }
    InterfacePtr<ISetup> setup(child);
    folder.RemoveRange(i, 1);
    if (setup) setup->Destroy(PropertyMap());
  }
}

void OnListingFailed(const std::shared_ptr<ScanJob>& job, uint32_t error) {
  LibraryFolderBase& folder = *job->folder;
  ObjRef<IObj> owner = OwnerOf(folder.Self());
  if (GetProp(owner.Get(), kIsDirectory).IsTrue()) SendMessage(owner.Get(), kMsgScanSoon, Value(int32_t(2)));
  // Setting the error stops the folder, which ends this scan through the
  // scan callable; end it here as well in case nothing did, so that the
  // scanner entry is never held for good, and try again later.
  folder.SetProp(kError, Value(ValueFunction([error](Value) {
                   return Value("Error enumerating directory: " + SystemErrorText(error));
                 })));
  LibraryFolderBase::CallOnce(folder.scanCallable);
  CallSlot(job->entryEnd);
  folder.TakeProp(kScanning);
  folder.Send(kMsgScanSoon, Value(kListingRetrySeconds));
}

void OnBatch(const std::shared_ptr<ScanJob>& job, std::vector<std::string> names, uint32_t error,
             std::function<void()> next) {
  if (!next) *job->listing = [] {};
  if (error == 0) {
    job->pendingNames = std::move(names);
    job->nextBatch = std::move(next);
    ScanDone done = job->done;
    LibraryFolderBase* folder = job->folder;
    done([folder] { MarkWaiting(folder); });
    return;
  }
  OnListingFailed(job, error);
}

void FinishScan(const std::shared_ptr<ScanJob>& job) {
  LibraryFolderBase& folder = *job->folder;
  RemoveUnseenChildren(folder);
  if (folder.TakeProp(kPurgeDisabled).IsTrue()) folder.TakeProp(kDisabled);
  if (folder.TakeProp(kPurgeType).IsTrue()) folder.TakeProp(kPageType);
  if (folder.TakeProp(kPurgeProtection).IsTrue()) {
    folder.TakeProp(kProtection);
    folder.TakeProp(kProtectionSub);
  }
  LibraryFolderBase* target = &folder;
  Slot entryEnd = job->entryEnd;
  std::function<void()> cancelTask =
      PostCancellableToMainThread([target, entryEnd] { LoadPageInfo(*target, entryEnd); });
  std::function<void()> previous = std::move(folder.scanCallable);
  folder.scanCallable = [cancelTask, previous] {
    cancelTask();
    if (previous) previous();
  };
}

void Step(const std::shared_ptr<ScanJob>& job, ScanDone done) {
  LibraryUsageScope usage(10);
  LibraryFolderBase& folder = *job->folder;
  folder.SetProp(kScanning, Value(int32_t(2)));
  job->done = std::move(done);

  if (!job->listing) {
    job->listing = std::make_shared<std::function<void()>>();
    if (!folder.watchCallable) StartFolderWatch(folder);
    folder.SetProp(kPurgeType, Value(int32_t(1)));
    folder.SetProp(kPurgeProtection, Value(int32_t(1)));
    folder.SetProp(kPurgeDisabled, Value(int32_t(1)));
    for (const auto& child : folder.Data()) {
      if (IProp* prop = CastTo<IProp>(child.Get())) prop->Set(Value(kPrescan), Value(int32_t(1)));
    }
    std::weak_ptr<ScanJob> weak = job;
    *job->listing = EnumDirectoryPaced(
        PathOf(folder.Self()), HiddenEntries::Exclude, 20, [] { return 75u; }, [] { return 800u; },
        [weak](std::vector<std::string> names, uint32_t error, EnumContinuation next) {
          if (auto live = weak.lock()) OnBatch(live, std::move(names), error, std::move(next));
        });
    folder.scanCallable = ListingStop(job);
    return;
  }
  if (!job->pendingNames.empty()) {
    std::string name = std::move(job->pendingNames.back());
    job->pendingNames.pop_back();
    std::weak_ptr<ScanJob> weak = job;
    CancelCallable reader = ScanFolderEntry(folder, name, [weak] {
      auto live = weak.lock();
      if (!live) return;
      live->folder->scanCallable = ListingStop(live);
      LibraryFolderBase* f = live->folder;
      live->done([f] { MarkWaiting(f); });
    });
    std::function<void()> stop = ListingStop(job);
    folder.scanCallable = [reader, stop] {
      if (reader) reader();
      stop();
    };
    return;
  }
  if (job->nextBatch) {
    std::function<void()> next = std::move(job->nextBatch);
    job->nextBatch = nullptr;
    next();
    return;
  }
  FinishScan(job);
}

void AdoptSubfolder(LibraryFolderBase& folder, const std::string& name, const PathInfo& info, uint32_t error,
                    const std::function<void()>& completion) {
  if (info.isFile || error != 0 || !info.isDirectory) {
    completion();
    return;
  }
  ObjectList matches = folder.FindAll(Value(name), kName);
  if (!matches.empty()) {
    InterfacePtr<IObj> match = matches.back();
    if (!GetProp(match.Get(), kIsFile).IsTrue()) {
      IProp* prop = CastTo<IProp>(match.Get());
      prop->Set(Value(kIsLink), Value(uint32_t(info.isLink ? 1 : 0)));
      prop->Set(Value(kPrescan), Value());
      completion();
      return;
    }
    DestroyObject(match.Get());
  }
  LibraryUsageScope usage(1);
  PropertyMap properties;
  properties.Set(Value(kType), Value(kTypeFolder));
  properties.Set(Value(kName), Value(name));
  properties.Set(Value(kFileId), Value(info.fileId));
  properties.Set(Value(kLmtime), Value(uint64_t(info.lastModified)));
  if (info.isLink) properties.Set(Value(kIsLink), Value(int32_t(1)));
  for (uint32_t k = 0; k < 16; ++k) {
    const Value shared = folder.GetStored(kShared + k);
    properties.Set(Value(kShared + k), Value(uint32_t(shared.IsInteger() ? IntOf(shared) : 0)));
  }
  ConstructionStack stack{InterfacePtr<IObj>(folder.Self())};
  InterfacePtr<IObj> child = CreateObject(*ServiceRegistry::GetFactory(kLibraryService), std::move(properties), stack);
  SendMessage(child.Get(), kMsgScan, Value(int32_t(0)));
  completion();
}

CancelCallable PostContinuation(std::function<void()> completion) {
  return PostCancellableToMainThread(std::move(completion));
}

CancelCallable ProbeSubfolder(LibraryFolderBase& folder, const std::string& name, std::function<void()> completion) {
  InterfacePtr<IObj> hold(folder.Self());
  LibraryFolderBase* target = &folder;
  return GetAsyncFileSys().GetFileInfo(
      Append(PathOf(folder.Self()), name), kInfoKind | kInfoLength | kInfoFileId,
      [hold, target, name, completion = std::move(completion)](PathInfo info, uint32_t error) {
        AdoptSubfolder(*target, name, info, error, completion);
      });
}

CancelCallable ReadControlFile(LibraryFolderBase& folder, const std::string& name,
                               std::function<void(const std::string&)> apply) {
  CancelHandle read = ReadFileCached(Append(PathOf(folder.Self()), name), 0, 1024,
                                     [apply = std::move(apply)](std::string data, uint32_t) { apply(data); });
  return [read] { read(); };
}

}  // namespace

ComponentPath PathOf(IObj* node) {
  const Value name = GetProp(node, kName);
  if (name.Type() == ValueType::StringList) return name.GetStringList();
  ObjRef<IObj> owner = OwnerOf(node);
  ComponentPath path = owner ? PathOf(owner.Get()) : ComponentPath();
  path.push_back(name.GetString());
  return path;
}

ComponentPath SitePathOf(IObj* node) {
  const Value name = GetProp(node, kName);
  if (name.Type() == ValueType::StringList) return name.GetStringList();
  ObjRef<IObj> owner = OwnerOf(node);
  if (!owner) return ComponentPath();
  ComponentPath path = SitePathOf(owner.Get());
  if (GetProp(owner.Get(), kType) == Value(kTypeRootFolder)) path.push_back(name.GetString());
  return path;
}

std::string ParseTypeFile(std::string_view contents) {
  size_t begin = 0;
  while (begin < contents.size() && static_cast<unsigned char>(contents[begin]) <= 0x20) ++begin;
  size_t end = begin;
  while (end < contents.size() && static_cast<unsigned char>(contents[end]) > 0x20) ++end;
  return std::string(contents.substr(begin, end - begin));
}

ProtectionNames ParseProtectionFile(std::string_view contents) {
  ProtectionNames names;
  bool inSub = false;
  bool haveSelf = false;
  bool haveSub = false;
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  size_t pos = 0;
  while (pos < contents.size()) {
    size_t end = pos;
    while (end < contents.size() && contents[end] != '\n' && contents[end] != '\r') ++end;
    std::string_view line = contents.substr(pos, end - pos);
    pos = end;
    if (pos < contents.size()) pos += (contents[pos] == '\r' && pos + 1 < contents.size() && contents[pos + 1] == '\n') ? 2 : 1;
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20) line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string folded = lower(line);
    if (folded == "sub") {
      inSub = true;
    } else if (folded == "this") {
      inSub = false;
    } else if (inSub && !haveSub) {
      names.sub = std::string(line);
      haveSub = true;
    } else if (!inSub && !haveSelf) {
      names.self = std::string(line);
      haveSelf = true;
    }
  }
  return names;
}

CancelCallable ScanFolderEntry(LibraryFolderBase& folder, const std::string& name, std::function<void()> completion) {
  if (name.size() >= 2 && name[0] == '0' && name[1] == '_') {
    if (folder.Prop(kIsRootItem).IsTrue()) return PostContinuation(std::move(completion));
    if (name == "0_stopped.txt") {
      if (folder.Prop(kIsSite).IsTrue()) {
        folder.SetProp(kDisabled, Value(int32_t(1)));
        folder.TakeProp(kPurgeDisabled);
      }
      return PostContinuation(std::move(completion));
    }
    LibraryFolderBase* target = &folder;
    if (name == "0_type.txt") {
      return ReadControlFile(folder, name, [target, completion](const std::string& data) {
        target->SetProp(kPageType, Value(ParseTypeFile(data)));
        target->TakeProp(kPurgeType);
        completion();
      });
    }
    if (name == "0_protection.txt") {
      return ReadControlFile(folder, name, [target, completion](const std::string& data) {
        ProtectionNames names = ParseProtectionFile(data);
        target->SetProp(kProtection, names.self.empty() ? Value() : Value(names.self));
        target->SetProp(kProtectionSub, names.sub.empty() ? Value() : Value(names.sub));
        target->TakeProp(kPurgeProtection);
        completion();
      });
    }
    return PostContinuation(std::move(completion));
  }
  const Value pageType = folder.Prop(kPageType);
  const bool root = folder.Prop(kIsRootItem).IsTrue();
  if (pageType == Value("forum")) {
    if (root) return ProbeSubfolder(folder, name, std::move(completion));
    return PostContinuation(std::move(completion));
  }
  if (pageType.IsTrue() || folder.Prop(kProtection).IsTrue() || folder.Prop(kProtectionSub).IsTrue() || root) {
    return ProbeSubfolder(folder, name, std::move(completion));
  }
  return PostContinuation(std::move(completion));
}

void QueueFolderScan(LibraryFolderBase& folder, uint32_t priority, const std::string& label) {
  auto job = std::make_shared<ScanJob>();
  job->folder = &folder;
  job->entryEnd = std::make_shared<std::function<void()>>();
  *job->entryEnd = AddScanEntry(priority, label, [job](ScanDone done) { Step(job, std::move(done)); });
  Slot entryEnd = job->entryEnd;
  LibraryFolderBase* target = &folder;
  folder.scanCallable = [entryEnd, target] {
    CallSlot(entryEnd);
    target->TakeProp(kScanning);
  };
}

// ---- Page information ----

uint32_t ParseCurrentVersion(std::string_view text) {
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + uint64_t(c - '0');
    if (value > 0xffffffffull) return 0;
  }
  return static_cast<uint32_t>(value);
}

PropertyMap BuildPageInfoMap(std::string_view versionText, std::string_view settingsText) {
  PropertyMap settings = ParseNameValueLines(settingsText);
  settings.Set(Value("content"), Value(ValueType::Absent));
  PropertyMap version = ParseRecordText(versionText);
  version.Set(Value("content"), Value(ValueType::Absent));
  PropertyMap merged = settings;
  for (const auto& [key, value] : version) merged.Set(key, value);
  if (const Value* needmod = settings.FindByName("needmod")) {
    merged.Set(Value("needmod"), *needmod);
  } else {
    merged.Set(Value("needmod"), Value(ValueType::Absent));
  }
  const Value* time = merged.FindByName("time");
  if (time && time->Type() == ValueType::String && !time->GetString().empty()) {
    merged.Set(Value(kTime), Value(uint64_t(ParseUInt64(time->GetString()))));
  }
  return merged;
}

namespace {

struct PageInfoChain {
  LibraryFolderBase* folder;
  Slot entryEnd;
  Slot currentRead;
  std::string versionText;
};

ComponentPath PageFile(LibraryFolderBase& folder, const std::string& name) {
  ComponentPath path = PathOf(folder.Self());
  path.push_back("0_page");
  path.push_back(name);
  return path;
}

void EndChain(const std::shared_ptr<PageInfoChain>& chain) {
  LibraryFolderBase::CallOnce(chain->folder->scanCallable);
}

void StartRead(const std::shared_ptr<PageInfoChain>& chain, const std::string& name, uint64_t limit,
               void (*next)(const std::shared_ptr<PageInfoChain>&, std::string)) {
  CancelHandle read = ReadFileCached(PageFile(*chain->folder, name), 0, limit,
                                     [chain, next](std::string data, uint32_t) { next(chain, std::move(data)); });
  *chain->currentRead = [read] { read(); };
}

void BuildPageInfo(const std::shared_ptr<PageInfoChain>& chain, std::string text) {
  *chain->currentRead = nullptr;
  LibraryFolderBase& folder = *chain->folder;
  if (chain->versionText.empty() || text.empty()) {
    folder.TakeProp(kPageInfo);
    EndChain(chain);
    return;
  }
  PropertyMap info = BuildPageInfoMap(chain->versionText, text);
  info.Set(Value("name"), folder.Prop(kName));
  info.Set(Value("link"), folder.Prop(kUrl));
  info.Set(Value(kFullPath), folder.Prop(kFullPath));
  folder.SetProp(kPageInfo, Value(std::move(info)));
  EndChain(chain);
}

void OnVersionText(const std::shared_ptr<PageInfoChain>& chain, std::string text) {
  *chain->currentRead = nullptr;
  chain->versionText = std::move(text);
  StartRead(chain, "settings.txt", 2048, BuildPageInfo);
}

void OnCurrentVersion(const std::shared_ptr<PageInfoChain>& chain, std::string text) {
  *chain->currentRead = nullptr;
  const uint32_t version = ParseCurrentVersion(text);
  if (version == 0) {
    chain->folder->TakeProp(kPageInfo);
    EndChain(chain);
    return;
  }
  StartRead(chain, std::to_string(version) + ".txt", 2048, OnVersionText);
}

}  // namespace

void LoadPageInfo(LibraryFolderBase& folder, Slot entryEnd) {
  folder.scanCallable = nullptr;
  const Value pending = folder.TakeProp(kRescanPending);
  if (!pending.IsTrue() && folder.Prop(kEffectiveType) == Value("page")) {
    auto chain = std::make_shared<PageInfoChain>();
    chain->folder = &folder;
    chain->entryEnd = entryEnd;
    chain->currentRead = std::make_shared<std::function<void()>>();
    StartRead(chain, "current.txt", 100, OnCurrentVersion);
    Slot currentRead = chain->currentRead;
    LibraryFolderBase* target = &folder;
    folder.scanCallable = [currentRead, entryEnd, target] {
      CallSlot(currentRead);
      CallSlot(entryEnd);
      target->TakeProp(kScanning);
    };
    return;
  }
  CallSlot(entryEnd);
  folder.TakeProp(kScanning);
  if (!pending.IsTrue()) {
    folder.TakeProp(kPageInfo);
  } else {
    folder.Send(kMsgScanSoon, pending);
  }
}

}  // namespace bh::library
