#include "web/site/library/LibraryFolderBase.h"

#include "base/misc/Random.h"
#include "core/app/Application.h"
#include "core/object/IOwned.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "web/site/library/FolderMachinery.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"
#include "web/site/pagedb/IPageDB.h"

namespace bh {

using namespace library;

namespace {

// Keys whose change marks the library as changed (the settings store saves
// it then).
bool IsSavedFolderKey(uint32_t key) {
  switch (key) {
    case kName: case kSize: case kPageInfo: case kPageType: case kHasPage: case kRootVname:
    case kInnerId: case kOuterId: case kFileId: case kHashKey: case kHashRoot: case kHashField:
    case kNeedHash: case kCompleteBytes: case kBitfield: case kIncomplete: case kLmtime:
    case kLastReset: case kDevice: case kFiletypes:
    case 0x14c5ecfeu: case 0xaea73045u: case 0xb605ea11u: case 0xbaf57ed8u: case 0xf7700810u:
      return true;
    default:
      return key >= kShared && key <= kShared + 15;
  }
}

void CallWithEmpty(const Value& callable) {
  if (const ValueFunction& fn = callable.GetFunction()) fn(Value());
}

}  // namespace

LibraryFolderBase::LibraryFolderBase() : index_({kName}) {}

// A folder released without Destroy must not leave a pending registration
// task or a global index entry pointing at freed memory.
LibraryFolderBase::~LibraryFolderBase() { CallOnce(registration_); }

void* LibraryFolderBase::Cast(InterfaceId id) {
  if (id == IChildIndex::kId) return static_cast<IChildIndex*>(static_cast<ILibraryIndex*>(this));
  return ObjectImpl::Cast(id);
}

void LibraryFolderBase::CallOnce(std::function<void()>& callable) {
  std::function<void()> taken = std::move(callable);
  callable = nullptr;
  if (taken) taken();
}

std::function<void()> LibraryFolderBase::IndexChild(IObj* node) {
  return index_.Insert(node, {{kName, GetProp(node, kName)}});
}

void LibraryFolderBase::PushBack(InterfacePtr<IObj> child) {
  if (IProp* prop = CastTo<IProp>(child.Get())) {
    std::function<void()> remove = IndexChild(child.Get());
    prop->Set(Value(kCancelIndex), Value(ValueFunction([remove](Value) {
                remove();
                return Value();
              })));
  }
  ContainerObjectBase::PushBack(std::move(child));
}

ObjectList LibraryFolderBase::RemoveRange(uint32_t first, uint32_t count) {
  ObjectList removed = ContainerObjectBase::RemoveRange(first, count);
  for (const auto& child : removed) {
    if (IProp* prop = CastTo<IProp>(child.Get())) CallWithEmpty(prop->Set(Value(kCancelIndex), Value()));
  }
  return removed;
}

ObjectList LibraryFolderBase::TakeAll() {
  ObjectList removed = ContainerObjectBase::TakeAll();
  for (const auto& child : removed) {
    if (IProp* prop = CastTo<IProp>(child.Get())) CallWithEmpty(prop->Set(Value(kCancelIndex), Value()));
  }
  return removed;
}

bool library::KeyId(const Value& key, bool allowString, uint32_t& id) {
  if (key.IsInteger()) {
    id = static_cast<uint32_t>(IntOf(key));
    return true;
  }
  if (allowString && key.Type() == ValueType::String && !key.GetString().empty()) {
    id = HashName(key.GetString());
    return true;
  }
  return false;
}

Value LibraryFolderBase::Get(const Value& key) {
  uint32_t id = 0;
  Value out;
  if (KeyId(key, true, id)) {
    if (GetOwnComputed(id, !key.IsInteger(), out)) return out;
    if (key.IsInteger()) {
      if (GetFolderPathKey(*this, id, out)) return out;
      if (GetFolderSizeKey(*this, id, out)) return out;
    }
    if (GetFolderStatusKey(*this, id, out)) return out;
  }
  return ContainerObjectBase::Get(key);
}

PropertyMap LibraryFolderBase::Setup(PropertyMap properties, const ConstructionStack& stack) {
  for (const auto& [key, value] : properties) Set(key, value);
  ContainerObjectBase::Setup(PropertyMap(), stack);
  if (IProp* owner = CastTo<IProp>(OwnerOf(Self()).Get())) AddToIntProperty(*owner, Value(kFoldersInner), 1);
  if (!registrationPending_) PostRegistration(1024, 0xfff);
  return PropertyMap();
}

void LibraryFolderBase::PostRegistration(uint32_t minMs, uint32_t spreadMask) {
  CallOnce(registration_);
  registrationPending_ = true;
  const uint64_t due = MonotonicNanoseconds() + (uint64_t(Random32() & spreadMask) + minMs) * 1'000'000ull;
  // The task holds the folder without a reference: destruction cancels it.
  registration_ = GetApplication().ScheduleAt(due, [this] {
    registrationPending_ = false;
    registration_ = nullptr;
    if (ApplicationIsClosing()) return;
    if (ILibraryIndex* root = CastTo<ILibraryIndex>(GetSiteListService().Get())) {
      registration_ = root->IndexChild(Self());
    }
  });
}

void LibraryFolderBase::EnterPageIndex() {
  CallWithEmpty(TakeProp(kCancelPageDb));
  IPageDB* db = CastTo<IPageDB>(GetSiteContentService().Get());
  if (!db) return;
  const Value path = Prop(kFullPath);
  Value entry = db->AddPage(path.GetStringList(), GetStored(kPageInfo).GetMap());
  CallWithEmpty(SetProp(kCancelPageDb, std::move(entry)));
}

void LibraryFolderBase::Finish(PropertyMap, const ConstructionStack&) {
  if (GetStored(kPageInfo).IsTrue()) EnterPageIndex();
  if (!IsRootFolder() && GetStored(kName) == Value("0_page")) {
    if (IProp* owner = CastTo<IProp>(OwnerOf(Self()).Get())) AddToIntProperty(*owner, Value(kHasPage), 1);
  }
}

void LibraryFolderBase::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (!key.IsInteger()) return;
  const uint32_t id = static_cast<uint32_t>(IntOf(key));
  IProp* owner = CastTo<IProp>(OwnerOf(Self()).Get());

  if (id == kScanning) {
    if (!oldValue.IsEmpty()) AddToIntProperty(*this, Value(uint32_t(oldValue == 1 ? kInnerScanWaiting : kInnerScanning)), -1);
    if (!newValue.IsEmpty()) AddToIntProperty(*this, Value(uint32_t(newValue == 1 ? kInnerScanWaiting : kInnerScanning)), 1);
  } else if ((id == kInnerScanWaiting || id == kInnerScanning) && owner) {
    AddToIntProperty(*owner, Value(id), IntOf(newValue) - IntOf(oldValue));
  }

  ReactToChange(id, newValue, oldValue);

  if ((id == kBytesInner || id == kFilesInner || id == kFoldersInner) && owner) {
    AddToIntPropertyFloored(*owner, id, IntOf(newValue) - IntOf(oldValue));
  }
  if (IsSavedFolderKey(id)) LibraryChangedFlag = 1;
  if ((id == kInnerId || id == kFileId || id == kName || id == kGroups) && owner && !registrationPending_) {
    PostRegistration(256, 0x3ff);
  }
}

void LibraryFolderBase::ReactToChange(uint32_t id, const Value& newValue, const Value& oldValue) {
  if (id == kError) {
    if (newValue.IsTrue()) Send(kMsgStop, Value(int32_t(0)));
    return;
  }
  if (!CastTo<IObj>(OwnerOf(Self()).Get())) return;
  switch (id) {
    case kProtection:
    case kProtectionSub:
      if (newValue.IsTrue() != oldValue.IsTrue()) Send(kMsgScanSoon, Value(int32_t(1)));
      break;
    case kPageType: {
      const bool bothSet = newValue.IsTrue() && oldValue.IsTrue();
      const bool forum = newValue == Value("forum") || oldValue == Value("forum");
      if (!bothSet || forum) Send(kMsgScanSoon, Value(int32_t(1)));
      break;
    }
    case kFiletypes:
      Send(kMsgFullScanDeep, Value(int32_t(0)));
      break;
    case kPageInfo:
      if (newValue.IsTrue()) {
        EnterPageIndex();
      } else if (oldValue.IsTrue()) {
        CallWithEmpty(TakeProp(kCancelPageDb));
      }
      break;
    default:
      break;
  }
}

Value LibraryFolderBase::Handle(const Value& message, const Value& argument) {
  uint32_t id = 0;
  if (!KeyId(message, false, id)) return Value(ValueType::Absent);
  if (id == kMsgRefresh) {
    Send(kMsgFullScanDeep, Value(int32_t(0)));
    return Value(int32_t(1));
  }
  if (id == kMsgStop && registrationPending_ && ApplicationIsClosing()) {
    CallOnce(registration_);
    registrationPending_ = false;
  }
  return HandleFolderMessage(*this, id, argument);
}

void LibraryFolderBase::Destroy(PropertyMap properties) {
  // Hold ourselves: the owner's list reference may be the last one.
  InterfacePtr<IObj> hold(Self());
  ObjRef<IObj> owner = OwnerOf(Self());
  IProp* ownerProp = CastTo<IProp>(owner.Get());
  if (!IsRootFolder() && GetStored(kName) == Value("0_page") && ownerProp) {
    AddToIntProperty(*ownerProp, Value(kHasPage), -1);
  }
  LibraryChangedFlag = 1;
  if (ownerProp) AddToIntPropertyFloored(*ownerProp, kFoldersInner, -1);
  // The folder base's teardown: out of the page index and the scan counters,
  // the asynchronous work stopped, the children destroyed last first, the
  // owner dropped.
  TakeProp(kPageInfo);
  TakeProp(kScanning);
  CallOnce(scanCallable);
  CallOnce(watchCallable);
  ContainerObjectBase::Destroy(std::move(properties));
  CallOnce(registration_);
  registrationPending_ = false;
}

}  // namespace bh
