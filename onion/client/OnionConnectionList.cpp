#include "onion/client/OnionConnectionList.h"

#include <cstdlib>
#include <utility>

#include "core/app/Application.h"
#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "onion/circuit/CircuitList.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {
constexpr uint32_t kConnListRunningKey = BH_ID("running");
constexpr uint32_t kStoppedCountKey = BH_ID("stopped_count");
// Registered in this order: the list, then the connection classes (their
// files register themselves).
const ClassRegistration kConnectionListRegistration(service::kTor, kConnectionListType,
                                                    MakeObject<OnionConnectionList>);
}  // namespace

OnionConnectionList::~OnionConnectionList() {
  if (auto cancel = std::exchange(pruneCancel_, nullptr)) cancel();
}

Value OnionConnectionList::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case BH_ID("name"): return Value(kConnectionListType);
    case dirkey::kDName: return Value("Connections");
    case dirkey::kSName: return Value(int32_t{1});
    default: return ObjectImpl::Get(key);
  }
}

void OnionConnectionList::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kConnListRunningKey) return;
  if (newValue.IsTrue() && !oldValue.IsTrue()) {
    Prune();
    ArmPrune();
  } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
    StopList();
  }
}

void OnionConnectionList::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kConnListRunningKey), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void OnionConnectionList::Prune() { PruneStoppedChildren(*this, kStoppedCountKey, kPassesBeforeRemoval); }

void OnionConnectionList::ArmPrune() {
  const uint64_t delayMs = static_cast<uint64_t>(std::rand() % 100) + 900;
  pruneCancel_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + delayMs * 1'000'000ull, [this] {
    pruneCancel_ = nullptr;
    InterfacePtr<IObj> hold(Identity());
    Prune();
    if (Get(Value(kConnListRunningKey)).IsTrue() && !pruneCancel_) ArmPrune();
  });
}

void OnionConnectionList::StopList() {
  for (const InterfacePtr<IObj>& child : TakeAll()) {
    if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
  if (auto cancel = std::exchange(pruneCancel_, nullptr)) cancel();
}

}  // namespace bh
