#include "web/site/library/LibraryRoot.h"

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/ProcessEntry.h"
#include "core/collections/ChildListOps.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"

namespace bh {

using namespace library;

namespace {
constexpr uint64_t kStartupTickNs = 1'000'000'000ull;
constexpr uint32_t kStartupTicksBeforeRefresh = 4;
}  // namespace

// The start-up refresh timer: ticks every second; once the application is
// running it counts, and the fifth counted tick refreshes the library.
struct LibraryRoot::StartupTimer {
  LibraryRoot* root = nullptr;
  uint32_t counted = 0;
  bool cancelled = false;
  bool running = false;
  std::function<void()> pending;

  static void Run(const std::shared_ptr<StartupTimer>& timer) {
    timer->pending = nullptr;
    timer->running = true;
    const Value status = GetProp(GetAppObject(), kLoadStatus);
    if (status == Value(kStateRunning) && timer->counted++ >= kStartupTicksBeforeRefresh) {
      Value cancel = timer->root->Set(Value(kCancelInitScan), Value());
      if (const ValueFunction& fn = cancel.GetFunction()) fn(Value());
      timer->root->Handle(Value(kMsgRefresh), Value(int32_t(0)));
    }
    timer->running = false;
    if (timer->cancelled) return;
    timer->pending = GetApplication().ScheduleAt(MonotonicNanoseconds() + kStartupTickNs, [timer] { Run(timer); });
  }
};

LibraryRoot::LibraryRoot() : index_({kHashKey, kFile, kInnerId, kFileId}) {}

LibraryRoot::~LibraryRoot() = default;

void* LibraryRoot::Cast(InterfaceId id) {
  if (id == IChildIndex::kId) return static_cast<IChildIndex*>(static_cast<ILibraryIndex*>(this));
  return ObjectImpl::Cast(id);
}

std::function<void()> LibraryRoot::IndexChild(IObj* node) {
  return index_.Insert(node, {{kHashKey, GetProp(node, kHashKey)},
                              {kFile, GetProp(node, kFile)},
                              {kInnerId, GetProp(node, kInnerId)},
                              {kFileId, GetProp(node, kFileId)}});
}

UInt32List LibraryRoot::SavedKeys() {
  UInt32List keys = {kPageType, kHasPage, kType, kName, kRootVname, kDevice, kFileId, kIsLink, kPageInfo,
                     kOuterId, kInnerId, kHashRoot, kHashField, kHashKey, kSize, kLmtime, kCompleteBytes,
                     kIncomplete, kBitfield, kLastReset, 0x14C5ECFEu, kPieceSize, kLastPieceSize, 0xB605EA11u,
                     kShareSummary, kNeedHash, kDisabled, kFiletypes, 0xF7700810u};
  for (uint32_t k = 0; k < 16; ++k) keys.push_back(kGroupName + k);
  for (uint32_t k = 0; k < 16; ++k) keys.push_back(kGroupId + k);
  keys.push_back(0xCB9E7C5Cu);
  for (uint32_t k = 0; k < 16; ++k) keys.push_back(kShared + k);
  return keys;
}

Value LibraryRoot::Get(const Value& key) {
  if (key == Value(kGroups)) return Value(int32_t(1));
  if (key == Value(kSavedKeys)) {
    ValueList list;
    for (uint32_t id : SavedKeys()) list.emplace_back(id);
    return Value(std::move(list));
  }
  return ContainerObjectBase::Get(key);
}

void LibraryRoot::SendToChildren(uint32_t message, const Value& argument) {
  const ObjectList children = Data();
  for (const auto& child : children) SendMessage(child.Get(), message, argument);
}

std::function<void()> LibraryRoot::StartStartupTimer() {
  auto timer = std::make_shared<StartupTimer>();
  timer->root = this;
  timer->pending = PostCancellableToMainThread([timer] { StartupTimer::Run(timer); });
  return [timer] {
    timer->cancelled = true;
    std::function<void()> pending = std::move(timer->pending);
    timer->pending = nullptr;
    if (pending) pending();
  };
}

void LibraryRoot::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key != Value(kRunning)) return;
  if (newValue.IsTrue() && !oldValue.IsTrue()) {
    std::function<void()> cancel = StartStartupTimer();
    Set(Value(kCancelInitScan), Value(ValueFunction([cancel](Value) {
          cancel();
          return Value();
        })));
    SendToChildren(kMsgStart, Value(int32_t(0)));
  } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
    SendToChildren(kMsgStop, Value(int32_t(0)));
    Value cancel = Set(Value(kCancelInitScan), Value());
    if (const ValueFunction& fn = cancel.GetFunction()) fn(Value());
  }
}

Value LibraryRoot::Add(const Value& path) {
  const ObjectList children = Data();
  for (const auto& child : children) {
    if (GetProp(child.Get(), kName) == path) return Value();
  }
  const StringList& components = path.GetStringList();
  // A root folder needs a folder to stand for; an empty path has none.
  if (components.empty()) return Value();
  const std::string label = components.empty() ? std::string() : components.back();
  std::string candidate = label;
  for (uint32_t counter = 0;;) {
    bool taken = false;
    for (const auto& child : children) {
      if (GetProp(child.Get(), kVname) == Value(candidate)) taken = true;
    }
    if (!taken) break;
    candidate = label + " (" + std::to_string(++counter) + ")";
  }
  PropertyMap properties;
  properties.Set(Value(kType), Value(kTypeRootFolder));
  properties.Set(Value(kName), Value(components));
  properties.Set(Value(kRootVname), Value(candidate));
  ConstructionStack stack{InterfacePtr<IObj>(Identity())};
  InterfacePtr<IObj> folder = CreateObject(*ServiceRegistry::GetFactory(kLibraryService), std::move(properties), stack);
  SendMessage(folder.Get(), kMsgFullScanDeep, Value(int32_t(0)));
  return Value(folder);
}

Value LibraryRoot::Handle(const Value& message, const Value& argument) {
  uint32_t id = message.IsInteger() ? static_cast<uint32_t>(IntOf(message)) : 0;
  switch (id) {
    case kMsgAdd:
      return Add(argument);
    case kMsgRefresh: {
      Value cancel = Get(Value(kCancelInitScan));
      if (const ValueFunction& fn = cancel.GetFunction()) fn(Value());
      SendToChildren(kMsgFullScanDeep, Value(int32_t(0)));
      return Value(int32_t(1));
    }
    case kMsgWeakRefresh:
      SendToChildren(kMsgScanSoon, Value(int32_t(0)));
      return Value(int32_t(1));
    case kMsgChangedPage: {
      ObjectList found = FindAll(Value(argument.GetStringList()), kFile);
      if (found.empty()) return Value(int32_t(0));
      SendMessage(found.back().Get(), kMsgScanSoon, Value(int32_t(3)));
      return Value(int32_t(1));
    }
    case kMsgPathsRemoved: {
      for (const Value& path : argument.GetList()) {
        ObjectList found = FindAll(Value(path.GetStringList()), kFile);
        if (found.empty()) continue;
        InterfacePtr<IObj> node = found.back();
        SendMessage(OwnerOf(node.Get()).Get(), kMsgScanSoon, Value(int32_t(3)));
        DestroyObject(node.Get());
      }
      return Value(int32_t(1));
    }
    default:
      return Value(ValueType::Absent);
  }
}

PropertyMap LibraryRoot::Setup(PropertyMap properties, const ConstructionStack& stack) {
  for (const auto& [key, value] : properties) Set(key, value);
  return ContainerObjectBase::Setup(PropertyMap(), stack);
}

void LibraryRoot::Finish(PropertyMap, const ConstructionStack&) {
  SetSiteListService(Identity());
  const Value configPath = GetProp(GetAppObject(), kConfigPath);
  if (Count() > 0 && GetProp(GetChild(0), kName).Type() == ValueType::StringList &&
      GetProp(GetChild(0), kName) == configPath) {
    return;
  }
  ObjectList old = TakeAll();
  for (const auto& child : old) {
    if (ISetup* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
  old.clear();
  Handle(Value(kMsgAdd), configPath);
}

void LibraryRoot::Destroy(PropertyMap) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kRunning), Value());
  DestroyAllChildren(this);
  DropOwner();
  if (GetSiteListService().Get() == Identity()) SetSiteListService(nullptr);
}

}  // namespace bh
