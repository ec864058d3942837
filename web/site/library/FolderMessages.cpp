// Folder messages, the scan countdown and the admission of a scan: the
// partition id of the folder's disk is looked up first (one look-up at a
// time), then the scan job is queued under a label of that partition.
#include <cstdlib>
#include <memory>

#include "base/jobs/JobScheduler.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/IChildList.h"
#include "core/time/Clock.h"
#include "files/error/FileError.h"
#include "files/system/IAsyncFileSys.h"
#include "web/site/library/FolderMachinery.h"
#include "web/site/library/LibraryFolderBase.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"

namespace bh::library {

namespace {

constexpr uint64_t kTickNs = 1'000'000'000ull;
constexpr int32_t kRetrySeconds = 30;

using Slot = std::shared_ptr<std::function<void()>>;

void PassToChildren(LibraryFolderBase& folder, uint32_t message, const Value& argument) {
  // A copy: a child's handling may change the list.
  const ObjectList children = folder.Data();
  for (const auto& child : children) SendMessage(child.Get(), message, argument);
}

void ScanCountdownTick(Slot slot, LibraryFolderBase* folder);

void ArmNextTick(const Slot& slot, LibraryFolderBase* folder) {
  *slot = GetApplication().ScheduleAt(MonotonicNanoseconds() + kTickNs,
                                      [slot, folder] { ScanCountdownTick(slot, folder); });
}

void ScanCountdownTick(Slot slot, LibraryFolderBase* folder) {
  auto cancelled = std::make_shared<bool>(false);
  *slot = [cancelled] { *cancelled = true; };
  DecrementCounter(*folder, kScanCountdown);
  if (IntOf(folder->Prop(kScanCountdown)) == 0) {
    LibraryFolderBase::CallOnce(folder->scanCallable);
    folder->Send(kMsgScan, Value(int32_t(0)));
  }
  if (!*cancelled) ArmNextTick(slot, folder);
}

Slot StartScanCountdown(LibraryFolderBase& folder) {
  auto slot = std::make_shared<std::function<void()>>();
  LibraryFolderBase* target = &folder;
  *slot = PostCancellableToMainThread([slot, target] { ScanCountdownTick(slot, target); });
  return slot;
}

void ScanSoon(LibraryFolderBase& folder, uint32_t delay) {
  if (folder.Prop(kScanning).IsTrue()) {
    const Value pending = folder.Prop(kRescanPending);
    const uint64_t current = pending.IsTrue() ? (pending.IsInteger() ? uint64_t(IntOf(pending)) : 0) : 86400;
    folder.SetProp(kRescanPending, Value(uint32_t(std::min<uint64_t>(current, delay))));
    return;
  }
  if (folder.scanCallable) {
    const Value countdown = folder.Prop(kScanCountdown);
    const uint64_t current = countdown.IsInteger() ? uint64_t(IntOf(countdown)) : 0;
    folder.SetProp(kScanCountdown, Value(uint32_t(std::min<uint64_t>(current, delay))));
    return;
  }
  folder.SetProp(kScanCountdown, Value(delay));
  Slot slot = StartScanCountdown(folder);
  folder.scanCallable = [slot] {
    if (*slot) (*slot)();
  };
}

bool WorthScanning(LibraryFolderBase& folder) {
  if (folder.Prop(kIsRootItem).IsTrue() || folder.Prop(kIsSite).IsTrue()) return true;
  ObjRef<IObj> owner = OwnerOf(folder.Self());
  return GetProp(owner.Get(), kPageType).IsTrue() || GetProp(owner.Get(), kProtection).IsTrue() ||
         GetProp(owner.Get(), kProtectionSub).IsTrue();
}

// A folder whose owner keeps no sub-folders is emptied and asks again later.
void ResetFolder(LibraryFolderBase& folder) {
  folder.scanCallable = nullptr;
  ObjectList children = folder.TakeAll();
  for (const auto& child : children) {
    if (ISetup* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
  children.clear();
  for (uint32_t key : {kDisabled, kPageType, kProtection, kProtectionSub, kScanning, kPageInfo}) {
    folder.TakeProp(key);
  }
  folder.Send(kMsgScanSoon, Value(int32_t(8 + std::rand() % 4)));
}

void OnPartitionId(LibraryFolderBase& folder, const Slot& devEnd, const std::string& partition, uint32_t error) {
  folder.scanCallable = nullptr;
  if (*devEnd) (*devEnd)();
  if (error != 0) {
    folder.SetProp(kError, Value(ValueFunction([error](Value) {
                     return Value("Error getting device ID: " + SystemErrorText(error));
                   })));
    // Without this the folder would wait with `scanning` set for good and
    // never be scanned again; it tries again like a failed listing.
    folder.TakeProp(kScanning);
    folder.Send(kMsgScanSoon, Value(kRetrySeconds));
    return;
  }
  folder.SetProp(kDevice, Value(partition));
  uint32_t depth = 1;
  ObjRef<IObj> node(folder.Self());
  while (node && GetProp(node.Get(), kIsDirectory).IsTrue()) {
    ++depth;
    node = OwnerOf(node.Get());
  }
  QueueFolderScan(folder, 250 - std::min<uint32_t>(depth, 200), "scan:" + partition);
}

void StartScan(LibraryFolderBase& folder) {
  LibraryFolderBase::CallOnce(folder.scanCallable);
  folder.TakeProp(kError);
  folder.SetProp(kScanning, Value(int32_t(1)));
  folder.TakeProp(kRescanPending);
  if (!WorthScanning(folder)) {
    LibraryFolderBase::CallOnce(folder.scanCallable);
    LibraryFolderBase::CallOnce(folder.watchCallable);
    LibraryFolderBase* target = &folder;
    std::function<void()> cancelReset = PostCancellableToMainThread([target] { ResetFolder(*target); });
    // Stopping a queued reset also ends the waiting state, as every other
    // stop does; otherwise the folder would wait for good.
    folder.scanCallable = [cancelReset, target] {
      cancelReset();
      target->TakeProp(kScanning);
    };
    return;
  }
  auto devEnd = std::make_shared<std::function<void()>>();
  LibraryFolderBase* target = &folder;
  *devEnd = AddScanEntry(2, "dev", [target, devEnd](ScanDone) {
    LibraryFolderBase& f = *target;
    CancelCallable query = GetAsyncFileSys().GetPartitionID(
        PathOf(f.Self()), [target, devEnd](std::string partition, uint32_t error) {
          OnPartitionId(*target, devEnd, partition, error);
        });
    f.scanCallable = [query, devEnd, target] {
      if (query) query();
      if (*devEnd) (*devEnd)();
      target->TakeProp(kScanning);
    };
  });
  folder.scanCallable = [devEnd, target] {
    if (*devEnd) (*devEnd)();
    target->TakeProp(kScanning);
  };
}

}  // namespace

uint32_t NormaliseScanDelay(const Value& argument) {
  if (!argument.IsInteger()) return 1;
  const uint32_t low = static_cast<uint32_t>(IntOf(argument));
  if (low == 0) return 1;
  return std::min<uint32_t>(low, 86400);
}

std::function<void()> AddScanEntry(uint32_t priority, const std::string& label, ScanStep job) {
  JobHandles handles = ScheduleJob(static_cast<int32_t>(priority & 0xff), LockNames{label},
                                   [job = std::move(job)](Requeue requeue) {
                                     job([requeue](std::function<void()> after) { requeue(std::move(after)); });
                                   });
  return handles.finish;
}

Value HandleFolderMessage(LibraryFolderBase& folder, uint32_t message, const Value& argument) {
  const Value handled(int32_t(1));
  switch (message) {
    case kMsgNewFile:
      folder.Send(kMsgScanSoon, Value(int32_t(4)));
      return handled;
    case kMsgFullScanDeep:
      folder.Send(kMsgClearWatchDeep, Value(int32_t(0)));
      folder.Send(kMsgScan, argument);
      PassToChildren(folder, kMsgFullScanDeep, argument);
      return handled;
    case kMsgClearWatchDeep:
      LibraryFolderBase::CallOnce(folder.watchCallable);
      PassToChildren(folder, kMsgClearWatchDeep, argument);
      return handled;
    case kMsgScanSoonDeep:
      folder.Send(kMsgScanSoon, argument);
      PassToChildren(folder, kMsgScanSoonDeep, argument);
      return handled;
    case kMsgScanSoon:
      ScanSoon(folder, NormaliseScanDelay(argument));
      return handled;
    case kMsgScan:
      StartScan(folder);
      return handled;
    case kMsgStop:
      LibraryFolderBase::CallOnce(folder.scanCallable);
      LibraryFolderBase::CallOnce(folder.watchCallable);
      PassToChildren(folder, kMsgStop, argument);
      return handled;
    default:
      return Value(ValueType::Absent);
  }
}

}  // namespace bh::library
