// Directory watches of root and link folders, the periodic full rescan of a
// root, and the rescan requests that a watch's end or a change causes.
#include <memory>

#include "base/misc/Random.h"
#include "core/app/Application.h"
#include "core/object/IChildList.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/dirs/WatchDirectory.h"
#include "web/site/library/FolderMachinery.h"
#include "web/site/library/ILibraryIndex.h"
#include "web/site/library/LibraryFolderBase.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"

namespace bh::library {

namespace {

using Slot = std::shared_ptr<std::function<void()>>;

constexpr uint32_t kPathRemoved = 4676;
constexpr uint64_t kSecondNs = 1'000'000'000ull;

void CallSlot(const Slot& slot) {
  if (!slot || !*slot) return;
  std::function<void()> fn = std::move(*slot);
  *slot = nullptr;
  fn();
}

std::function<void()> ArmTimer(uint64_t seconds, std::function<void()> body) {
  return GetApplication().ScheduleAt(MonotonicNanoseconds() + seconds * kSecondNs, std::move(body));
}

ObjRef<IObj> LastIndexed(const ComponentPath& path) {
  ILibraryIndex* index = CastTo<ILibraryIndex>(GetSiteListService().Get());
  if (!index) return ObjRef<IObj>();
  ObjectList found = index->FindAll(Value(path), kFile);
  return found.empty() ? ObjRef<IObj>() : ObjRef<IObj>(found.back().Get());
}

void OnWatchEnded(LibraryFolderBase& folder, bool wasRoot, const Slot& slotA, uint32_t error) {
  *slotA = nullptr;
  LibraryFolderBase::CallOnce(folder.watchCallable);
  uint64_t delay = 8;
  if (error != kPathRemoved) delay = (wasRoot ? 720 : 900) + Random32() % 200;
  LibraryFolderBase* target = &folder;
  folder.watchCallable = ArmTimer(delay, [target] { RescanTimerFired(*target); });
}

void RootRescan(LibraryFolderBase& folder, const Slot& slotB) {
  *slotB = nullptr;
  LibraryFolderBase::CallOnce(folder.watchCallable);
  folder.Send(kMsgClearWatchDeep, Value(int32_t(5)));
  folder.Send(kMsgScanSoonDeep, Value(int32_t(5)));
}

}  // namespace

void StartFolderWatch(LibraryFolderBase& folder) {
  LibraryFolderBase::CallOnce(folder.watchCallable);
  const bool root = folder.Prop(kIsRootItem).IsTrue();
  if (!root && !folder.Prop(kIsLink).IsTrue()) return;
  Slot slotA = std::make_shared<std::function<void()>>();
  Slot slotB = std::make_shared<std::function<void()>>();
  LibraryFolderBase* target = &folder;
  *slotA = WatchDirectory(
      PathOf(folder.Self()), kWatchSubtree | kWatchRemovals | kWatchModifications,
      [target](const ComponentPath& path, bool modified) { OnWatchedChange(*target, path, modified); },
      [target, root, slotA](uint32_t error) { OnWatchEnded(*target, root, slotA, error); });
  if (root) {
    *slotB = ArmTimer(1200 + Random32() % 200, [target, slotB] { RootRescan(*target, slotB); });
  }
  folder.watchCallable = [slotA, slotB] {
    CallSlot(slotA);
    CallSlot(slotB);
  };
}

void OnWatchedChange(LibraryFolderBase& folder, const ComponentPath& path, bool modified) {
  if (path.empty()) {
    folder.Send(kMsgScanSoon, Value(int32_t(2)));
    return;
  }
  const std::string& last = path.back();
  if (modified && last.size() > 78 && last.compare(0, 13, "0_incomplete_") == 0) return;
  ComponentPath full = PathOf(folder.Self());
  full.insert(full.end(), path.begin(), path.end());
  if (ObjRef<IObj> node = LastIndexed(full)) {
    if (!GetProp(node.Get(), kIsFile).IsTrue()) SendMessage(node.Get(), kMsgScanSoon, Value(int32_t(7)));
    SendMessage(OwnerOf(node.Get()).Get(), kMsgScanSoon, Value(int32_t(3)));
    return;
  }
  // The nearest indexed node above the path: a change inside a folder that
  // is no node of its own (a page's "0_page" storage, a forum's topics)
  // reaches the page folder that holds it.
  const size_t watchedDepth = full.size() - path.size();
  while (full.size() > watchedDepth) {
    full.pop_back();
    if (ObjRef<IObj> near = LastIndexed(full)) {
      ObjRef<IObj> target = GetProp(near.Get(), kIsFile).IsTrue() ? OwnerOf(near.Get()) : near;
      SendMessage(target.Get(), kMsgScanSoon, Value(int32_t(3)));
      return;
    }
  }
}

void RequestRescanSoon(IObj* object) {
  if (!GetProp(object, kIsLink).IsTrue()) SendMessage(object, kMsgScanSoon, Value(int32_t(5)));
}

void RequestRescanTree(IChildList* list) {
  if (!list) return;
  const ObjectList children = list->Data();
  for (const auto& child : children) {
    RequestRescanSoon(child.Get());
    RequestRescanTree(CastTo<IChildList>(child.Get()));
  }
}

void RescanTimerFired(LibraryFolderBase& folder) {
  folder.watchCallable = nullptr;
  folder.Send(kMsgScanSoon, Value(int32_t(5)));
  const ObjectList children = folder.Data();
  for (const auto& child : children) {
    RequestRescanSoon(child.Get());
    if (IChildList* list = CastTo<IChildList>(child.Get())) {
      const ObjectList grandchildren = list->Data();
      for (const auto& grandchild : grandchildren) {
        RequestRescanSoon(grandchild.Get());
        RequestRescanTree(CastTo<IChildList>(grandchild.Get()));
      }
    }
  }
}

}  // namespace bh::library
