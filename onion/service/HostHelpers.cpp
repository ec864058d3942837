#include "onion/service/HostHelpers.h"

#include <utility>

#include "base/misc/Random.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/IChildList.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "onion/circuit/ICircuit.h"
#include "onion/link/Cells.h"

namespace bh {

namespace {

constexpr uint32_t kHhDropCommand = 10;

// One job: its cancel slot, and what a run does.
struct HostJob : std::enable_shared_from_this<HostJob> {
  uint64_t period = 0;
  uint64_t jitter = 0;
  uint32_t state = 1;
  bool stopped = false;
  std::function<void()> body;
  std::function<void()> slot;

  static uint32_t Next(uint32_t x) {
    // MINSTD by Schrage's method: 48271 * x mod (2^31 - 1) without overflow.
    const int64_t q = 44488, r = 3399;
    int64_t hi = x / q, lo = x % q;
    int64_t t = 48271 * lo - r * hi;
    if (t <= 0) t += 2147483647;
    return static_cast<uint32_t>(t);
  }
  uint64_t Offset() {
    if (jitter == 0) return 0;
    const uint32_t x1 = Next(state);
    const uint32_t x2 = Next(x1);
    state = x2;
    return ((uint64_t{x2} << 32) + x1) % jitter;
  }
  void Run() {
    if (stopped) return;
    auto self = shared_from_this();
    bool cancelled = false;
    slot = [&cancelled] { cancelled = true; };
    body();
    if (cancelled || stopped) {
      stopped = true;
      slot = nullptr;
      return;
    }
    // The posted run holds the job; withdrawing it lets the job go.
    slot = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + period + Offset(), [self] { self->Run(); });
  }
};

std::function<void()> HhStart(uint64_t periodNs, uint64_t jitterNs, std::function<void()> body) {
  auto job = std::make_shared<HostJob>();
  job->period = periodNs;
  job->jitter = jitterNs;
  const uint32_t seed = static_cast<uint32_t>(static_cast<uint32_t>(MonotonicNanoseconds()) % 2147483647u);
  job->state = seed == 0 ? 1 : seed;
  job->body = std::move(body);
  std::weak_ptr<HostJob> weak = job;
  job->slot = PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [job] { job->Run(); });
  return [weak] {
    auto job = weak.lock();
    if (!job) return;
    job->stopped = true;
    if (auto slot = std::exchange(job->slot, nullptr)) slot();
  };
}

}  // namespace

uint32_t HostNowMs() { return static_cast<uint32_t>(MonotonicNanoseconds() / 1'000'000ull); }

std::function<void()> PostDelayed(uint32_t delayMs, std::function<void()> step) {
  return GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t{delayMs} * 1'000'000ull,
                                              std::move(step));
}

std::function<void()> StartRepeatingJob(uint64_t periodNs, std::function<void()> body) {
  return HhStart(periodNs, 0, std::move(body));
}

std::function<void()> StartJitteredJob(uint64_t periodNs, uint64_t jitterNs, std::function<void()> body) {
  return HhStart(periodNs, jitterNs, std::move(body));
}

std::function<void()> StartCircuitKeepalive(uint64_t periodNs, uint64_t jitterNs, ICircuit* circuit) {
  return StartJitteredJob(periodNs, jitterNs,
                          [circuit] { circuit->SendRelay(0, kHhDropCommand, PseudoRandomBytes(64)); });
}

void CallOnce(std::function<void()>& handle) {
  if (auto call = std::exchange(handle, nullptr)) call();
}

bool TwoWindowLimiter::Allow(uint32_t windowA, size_t countA, uint32_t windowB, size_t countB) {
  uint32_t now = HostNowMs();
  while (!a_.empty() && now - a_.front() > windowA) a_.pop_front();
  if (a_.size() >= countA) return false;
  now = HostNowMs();
  while (!b_.empty() && now - b_.front() > windowB) b_.pop_front();
  if (b_.size() >= countB) return false;
  a_.push_back(now);
  b_.push_back(now);
  return true;
}

InterfacePtr<IObj> HostOwner(IObj* object) {
  IOwned* owned = CastTo<IOwned>(object);
  if (owned == nullptr) return {};
  ObjRef<IObj> owner = owned->GetOwner();
  return InterfacePtr<IObj>(owner.Get());
}

InterfacePtr<IObj> HostGrandOwner(IObj* object) {
  InterfacePtr<IObj> owner = HostOwner(object);
  return owner ? HostOwner(owner.Get()) : InterfacePtr<IObj>();
}

InterfacePtr<IObj> HostChildByProperty(IObj* object, uint32_t key, const Value& value) {
  IChildList* children = CastTo<IChildList>(object);
  if (children == nullptr) return {};
  for (const auto& child : children->Data()) {
    IProp* properties = CastTo<IProp>(child.Get());
    if (properties != nullptr && properties->Get(Value(key)) == value) return child;
  }
  return {};
}

Value HostRead(IObj* object, uint32_t key) {
  IProp* properties = CastTo<IProp>(object);
  return properties != nullptr ? properties->Get(Value(key)) : Value();
}

void HostWrite(IObj* object, uint32_t key, Value value) {
  if (IProp* properties = CastTo<IProp>(object)) properties->Set(Value(key), std::move(value));
}

InterfacePtr<IObj> HostCreate(IObj* parent, uint32_t type, PropertyMap properties) {
  IFactory* factory = ServiceRegistry::GetFactory(service::kTor);
  if (factory == nullptr) return {};
  properties.SetById(hostkey::kType, Value(type));
  return CreateObject(*factory, std::move(properties), ConstructionStack{InterfacePtr<IObj>(parent)});
}

void HostTakeAndDestroyChildren(IObj* object) {
  IChildList* children = CastTo<IChildList>(object);
  if (children == nullptr) return;
  for (const auto& child : children->TakeAll()) {
    if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
}

void HostRemoveStoppedChildren(IObj* object) {
  IChildList* children = CastTo<IChildList>(object);
  if (children == nullptr) return;
  for (uint32_t i = 0; i < children->Data().size();) {
    InterfacePtr<IObj> child = children->Data()[i];
    if (HostRead(child.Get(), hostkey::kRunning).IsTrue()) {
      ++i;
      continue;
    }
    children->RemoveRange(i, 1);
    if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
}

}  // namespace bh
