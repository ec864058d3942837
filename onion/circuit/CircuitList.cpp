#include "onion/circuit/CircuitList.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "onion/OnionErrors.h"
#include "onion/OnionUsage.h"
#include "onion/circuit/OnionCircuit.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {

constexpr uint32_t kListRunningKey = BH_ID("running");
constexpr uint32_t kRemoveCounterKey = BH_ID("remove_counter");

const ClassRegistration kCircuitListRegistration(service::kTor, kCircuitListType, MakeObject<CircuitList>);

// One request's poll. The slot holds whatever cancels the pending poll; a
// finished request empties it for good.
struct CircuitPoll : std::enable_shared_from_this<CircuitPoll> {
  InterfacePtr<IProp> circuit;
  ICircuitList::DoneCallback onDone;
  std::function<void()> slot;
  bool finished = false;

  void Cancel() {
    finished = true;
    onDone = nullptr;
    circuit = nullptr;
    if (auto cancel = std::exchange(slot, nullptr)) cancel();
  }

  void Run() {
    slot = nullptr;
    if (finished) return;
    InterfacePtr<IProp> held = circuit;
    if (held->Get(Value(BH_ID("online"))).IsTrue()) {
      Finish(held, 0);
      return;
    }
    if (held->Get(Value(kListRunningKey)).IsTrue()) {
      slot = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + CircuitList::kPollPeriodNs,
                                                  [self = shared_from_this()] { self->Run(); });
      return;
    }
    const Value error = held->Get(Value(BH_ID("error")));
    const uint32_t low = error.IsInteger() ? static_cast<uint32_t>(error.ToUInt64Or(0)) : 0;
    Finish(nullptr, low != 0 ? low : onionerr::kConnectionDropped);
  }

  void Finish(const InterfacePtr<IProp>& online, NetErrorCode code) {
    finished = true;
    ICircuitList::DoneCallback done = std::move(onDone);
    InterfacePtr<IProp> hold = std::move(circuit);
    if (done) done(online ? static_cast<IObj*>(Identity(online.Get())) : nullptr, code);
  }

  static IObj* Identity(IProp* properties) { return CastTo<IObj>(properties); }
};

}  // namespace

CircuitList::~CircuitList() {
  if (auto cancel = std::exchange(sweepCancel_, nullptr)) cancel();
}

ICircuitList::Cancel CircuitList::RequestCircuit(uint32_t use, const std::string& targetPubkey, uint32_t middleRelays,
                                                 const PropertyMap& endpoint, TextCallback, DoneCallback onDone) {
  PropertyMap properties;
  properties.SetById(dirkey::kType, Value(kCircuitType));
  properties.SetById(BH_ID("use"), Value(use));
  properties.SetById(BH_ID("target_pubkey"), Value(targetPubkey));
  properties.SetById(BH_ID("middle_relays"), Value(middleRelays));
  properties.SetById(BH_ID("endpoint"), Value(endpoint));
  InterfacePtr<IObj> circuit = CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties),
                                            ConstructionStack{InterfacePtr<IObj>(Identity())});
  auto poll = std::make_shared<CircuitPoll>();
  poll->circuit = InterfacePtr<IProp>(circuit);
  poll->onDone = std::move(onDone);
  poll->circuit->Set(Value(kListRunningKey), Value(int32_t{1}));
  poll->slot = PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [poll] { poll->Run(); });
  return [weak = std::weak_ptr<CircuitPoll>(poll)] {
    if (auto held = weak.lock()) held->Cancel();
  };
}

Value CircuitList::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case BH_ID("name"): return Value(kCircuitListType);
    case dirkey::kDName: return Value("Circuits");
    case dirkey::kSName: return Value(int32_t{3});
    default: return ObjectImpl::Get(key);
  }
}

void CircuitList::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kListRunningKey) return;
  if (newValue.IsTrue() && !oldValue.IsTrue()) {
    StartList();
  } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
    StopList();
  }
}

void CircuitList::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kListRunningKey), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void CircuitList::StartList() {
  OnionUsageScope usage(1);
  Sweep();
  ArmSweep();
}

void CircuitList::ArmSweep() {
  const uint64_t delayMs = static_cast<uint64_t>(std::rand() % 100) + 900;
  sweepCancel_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + delayMs * 1'000'000ull, [this] {
    OnionUsageScope usage(1);
    sweepCancel_ = nullptr;
    InterfacePtr<IObj> hold(Identity());
    Sweep();
    if (Get(Value(kListRunningKey)).IsTrue() && !sweepCancel_) ArmSweep();
  });
}

void CircuitList::Sweep() { PruneStoppedChildren(*this, kRemoveCounterKey, kSweepsBeforeRemoval); }

void PruneStoppedChildren(ObservableContainer& list, uint32_t counterKey, int64_t passes) {
  for (int32_t i = 0; i < list.Count();) {
    InterfacePtr<IObj> child(list.GetChild(static_cast<uint32_t>(i)));
    IProp* properties = CastTo<IProp>(child.Get());
    if (properties == nullptr || properties->Get(Value(kListRunningKey)).IsTrue()) {
      ++i;
      continue;
    }
    const int64_t count = properties->Get(Value(counterKey)).ToInt64Or(0) + 1;
    properties->Set(Value(counterKey), Value(static_cast<long long>(count)));
    if (count > passes) {
      list.RemoveRange(static_cast<uint32_t>(i), 1);
      if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
    } else {
      ++i;
    }
  }
}

void CircuitList::StopList() {
  for (const InterfacePtr<IObj>& child : ObjectList(Data())) {
    if (auto* message = CastTo<IMsg>(child.Get())) message->Handle(Value(BH_ID("abort")), Value(int32_t{0}));
  }
  for (const InterfacePtr<IObj>& child : TakeAll()) {
    if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
  if (auto cancel = std::exchange(sweepCancel_, nullptr)) cancel();
}

}  // namespace bh
