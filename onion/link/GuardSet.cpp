#include "onion/link/GuardSet.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/misc/Random.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/object/PropertyMap.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "onion/OnionErrors.h"
#include "onion/OnionUsage.h"
#include "onion/circuit/RelayRelation.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/link/GuardLink.h"

namespace bh {

namespace {

constexpr uint32_t kGsRunningKey = BH_ID("running");
constexpr uint32_t kGsOnlineKey = BH_ID("online");
constexpr uint32_t kGsErrorKey = BH_ID("error");
constexpr uint32_t kGsStaleKey = BH_ID("stale");
constexpr uint32_t kStaleTimeKey = BH_ID("stale_time");
constexpr uint32_t kCreatedTimeKey = BH_ID("created_time");
constexpr uint32_t kStartMsKey = BH_ID("start_ms");

const ClassRegistration kGuardSetRegistration(service::kTor, kGuardSetType, MakeObject<GuardSet>);

struct AgedLink {
  uint64_t age;
  InterfacePtr<IObj> link;
};

// Youngest first; equal ages by address.
void SortByAge(std::vector<AgedLink>& list) {
  std::sort(list.begin(), list.end(), [](const AgedLink& a, const AgedLink& b) {
    return a.age != b.age ? a.age < b.age : a.link.Get() < b.link.Get();
  });
}

uint64_t AgeOf(IProp* link, uint32_t key, uint64_t now) {
  const Value stored = link->Get(Value(key));
  const uint64_t then = stored.IsInteger() ? stored.ToUInt64Or(0) : 0;
  return now - then;
}

bool IsSet(IObj* object, uint32_t key) {
  IProp* properties = CastTo<IProp>(object);
  return properties != nullptr && properties->Get(Value(key)).IsTrue();
}

int CountMatchingCircuits(IObj* link, const IGuardSet::CircuitFilter& filter) {
  IChildList* circuits = CastTo<IChildList>(link);
  if (circuits == nullptr || !filter) return 0;
  int count = 0;
  for (const InterfacePtr<IObj>& circuit : ObjectList(circuits->Data())) count += filter(circuit.Get()) ? 1 : 0;
  return count;
}

// Takes the oldest entries out while `over` holds, at most `limit` of them.
ObjectList TakeOldest(std::vector<AgedLink>& stale, size_t limit, uint64_t maxAge, size_t maxCount) {
  ObjectList removal;
  while (!stale.empty() && removal.size() < limit && (stale.back().age > maxAge || stale.size() >= maxCount)) {
    removal.push_back(stale.back().link);
    stale.pop_back();
  }
  return removal;
}

bool DuplicatesGuard(const PropertyMap& candidate, IObj* guard) {
  IProp* properties = CastTo<IProp>(guard);
  for (uint32_t key : {dirkey::kLocation4, dirkey::kLocation6, dirkey::kIdHash, dirkey::kPubKey, dirkey::kEdPubKey}) {
    const Value& mine = candidate.GetById(key);
    if (mine.IsTrue() && properties->Get(Value(key)) == mine) return true;
  }
  return RelayConflictsWithHop(candidate, guard);
}

std::mt19937_64& GuardShuffler() {
  static std::mt19937_64 generator(Random64());
  return generator;
}

}  // namespace

struct GuardSet::LinkRequest {
  std::function<void()> unused;
  LinkDone done;
  CircuitFilter filter;
  PropertyMap endpoint;
  InterfacePtr<IObj> assigned;
  uint32_t created = 0;
};

void RemoveAndDestroyChildren(IChildList* list, const ObjectList& objects) {
  if (list == nullptr || objects.empty()) return;
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    if (i >= list->Count()) continue;
    InterfacePtr<IObj> child(list->GetChild(static_cast<uint32_t>(i)));
    const bool listed = std::any_of(objects.begin(), objects.end(),
                                    [&](const InterfacePtr<IObj>& object) { return object.Get() == child.Get(); });
    if (!listed) continue;
    list->RemoveRange(static_cast<uint32_t>(i), 1);
    if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
}

GuardSet::~GuardSet() { StopGuardTicks(); }

IGuardSet::Cancel GuardSet::RequestLink(const PropertyMap& endpoint, CircuitFilter filter, std::function<void()> unused,
                                        LinkDone done) {
  auto request = std::make_shared<LinkRequest>();
  request->unused = std::move(unused);
  request->done = std::move(done);
  request->filter = std::move(filter);
  request->endpoint = endpoint;
  request->created = static_cast<uint32_t>(MonotonicMilliseconds());
  requests_.push_back(request);
  // Harmless after the request ended: it then finds nothing to remove.
  return [this, weak = std::weak_ptr<LinkRequest>(request)] {
    if (auto held = weak.lock()) requests_.remove(held);
  };
}

Value GuardSet::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case BH_ID("name"): return Value(kGuardSetType);
    case dirkey::kDName: return Value("Guards");
    case dirkey::kSName: return Value(int32_t{2});
    case dirkey::kSavedKeys: return Value(UInt32List{dirkey::kType});
    default: return ObjectImpl::Get(key);
  }
}

void GuardSet::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kGsRunningKey) return;
  if (newValue.IsTrue() && !oldValue.IsTrue()) {
    StartGuardTicks();
  } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
    StopGuardTicks();
    for (const InterfacePtr<IObj>& link : TakeAll()) {
      if (auto* setup = CastTo<ISetup>(link.Get())) setup->Destroy(PropertyMap());
    }
  }
}

void GuardSet::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kGsRunningKey), Value());
  requests_.clear();
  ObjectImpl::Destroy(std::move(properties));
}

void GuardSet::StartGuardTicks() {
  StopGuardTicks();
  tickCancel_ = PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [this] {
    tickCancel_ = nullptr;
    InterfacePtr<IObj> hold(Identity());
    GuardMaintenance();
  });
}

void GuardSet::StopGuardTicks() {
  if (auto cancel = std::exchange(tickCancel_, nullptr)) cancel();
}

IObj* GuardSet::Directory() {
  IOwned* owned = CastTo<IOwned>(Identity());
  ObjRef<IObj> owner = owned != nullptr ? owned->GetOwner() : ObjRef<IObj>();
  IChildList* siblings = CastTo<IChildList>(owner.Get());
  if (siblings == nullptr) siblings = CastTo<IChildList>(GetOnionService().Get());
  return siblings != nullptr ? FindChildByValue(siblings, Value(dirkey::kDirectory), Value(dirkey::kType)) : nullptr;
}

void GuardSet::GuardMaintenance() {
  OnionUsageScope usage(1);
  InterfacePtr<IObj> hold(Identity());
  const uint64_t now = UnixTimeNow();
  IMsg* directory = CastTo<IMsg>(Directory());
  std::vector<AgedLink> good;
  std::vector<AgedLink> stale;

  for (const InterfacePtr<IObj>& link : ObjectList(Data())) {
    IProp* properties = CastTo<IProp>(link.Get());
    if (properties == nullptr) continue;
    if (properties->Get(Value(kGsStaleKey)).IsTrue()) {
      IChildList* circuits = CastTo<IChildList>(link.Get());
      if (circuits == nullptr || circuits->Count() == 0) {
        const Value was = properties->Set(Value(kGsRunningKey), Value());
        if (was.IsTrue()) properties->Set(Value(kStaleTimeKey), Value(static_cast<unsigned long long>(now)));
      }
      if (properties->Get(Value(kGsRunningKey)).IsTrue()) continue;
      stale.push_back({AgeOf(properties, kStaleTimeKey, now), link});
    } else if (properties->Get(Value(kGsErrorKey)).IsTrue()) {
      properties->Set(Value(kGsStaleKey), Value(int32_t{1}));
      properties->Set(Value(kStaleTimeKey), Value(static_cast<unsigned long long>(now)));
    } else {
      const bool listed =
          directory == nullptr || directory->Handle(Value(BH_ID("check_guard")), Value(link.Get())).IsTrue();
      if (!listed) {
        properties->Set(Value(kGsRunningKey), Value());
        properties->Set(Value(kGsStaleKey), Value(int32_t{1}));
        properties->Set(Value(kStaleTimeKey), Value(static_cast<unsigned long long>(now)));
        continue;
      }
      const uint64_t age = AgeOf(properties, kCreatedTimeKey, now);
      if (age <= kMaxGuardAgeSeconds) {
        good.push_back({age, link});
      } else {
        properties->Set(Value(kGsStaleKey), Value(int32_t{1}));
        properties->Set(Value(kStaleTimeKey), Value(static_cast<unsigned long long>(now)));
      }
    }
  }
  SortByAge(good);
  SortByAge(stale);
  RemoveAndDestroyChildren(this, TakeOldest(stale, 3, kStaleKeepSeconds, kMaxStale + 1));
  while (good.size() > kMaxGood) {
    CastTo<IProp>(good.back().link.Get())->Set(Value(kGsStaleKey), Value(int32_t{1}));
    good.pop_back();
  }

  int duplicates = 0;
  while (good.size() < kWantedGood) {
    IMsg* source = CastTo<IMsg>(Directory());
    if (source == nullptr) break;
    const Value answer = source->Handle(Value(BH_ID("get_guard")), Value(int32_t{0}));
    if (answer.Type() != ValueType::Map || answer.GetMap().empty()) break;
    const PropertyMap& candidate = answer.GetMap();
    const bool duplicate = std::any_of(good.begin(), good.end(),
                                       [&](const AgedLink& guard) { return DuplicatesGuard(candidate, guard.link.Get()); });
    if (duplicate) {
      if (duplicates++ <= 10) continue;
      break;
    }
    PropertyMap properties;
    properties.SetById(dirkey::kType, Value(kGuardLinkType));
    for (uint32_t key : {dirkey::kFamily, dirkey::kLocation4, dirkey::kLocation6, dirkey::kIdHash, dirkey::kPubKey,
                         dirkey::kEdPubKey, BH_ID("name")})
      properties.SetById(key, candidate.GetById(key));
    properties.SetById(kCreatedTimeKey, Value(static_cast<unsigned long long>(now)));
    InterfacePtr<IObj> link = CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties),
                                           ConstructionStack{InterfacePtr<IObj>(Identity())});
    if (!link) break;
    good.insert(good.begin(), AgedLink{0, link});
  }
  if (duplicates > 7) RemoveAndDestroyChildren(this, TakeOldest(stale, 2, 900, 9));

  const uint32_t nowMs = static_cast<uint32_t>(MonotonicMilliseconds());
  ObjectList usable;
  ObjectList slow;
  for (const AgedLink& entry : good) {
    IProp* properties = CastTo<IProp>(entry.link.Get());
    // Links that have been starting for a while are left out of this pass.
    const bool slowStart = properties->Get(Value(kGsRunningKey)).IsTrue() &&
                           nowMs - properties->Get(Value(kStartMsKey)).ToUInt32Or(0) > kUsableStartingMs;
    if (properties->Get(Value(kGsOnlineKey)).IsTrue() || !slowStart) {
      usable.push_back(entry.link);
    } else {
      slow.push_back(entry.link);
    }
  }

  bool wantsLink = false;
  std::vector<PropertyMap> wantingEndpoints;
  for (const std::shared_ptr<LinkRequest>& request : std::list<std::shared_ptr<LinkRequest>>(requests_)) {
    if (std::find(requests_.begin(), requests_.end(), request) == requests_.end()) continue;  // cancelled
    InterfacePtr<IObj> link;
    const Served served = ServeLinkRequest(*request, usable, slow, nowMs, link);
    if (served == Served::kWaitingWantsLink) {
      wantsLink = true;
      wantingEndpoints.push_back(request->endpoint);
    }
    if (served != Served::kDone) continue;
    requests_.remove(request);
    if (request->done) request->done(link.Get(), link ? 0 : onionerr::kGuardWaitTimedOut);
  }

  if (wantsLink && (!started_ || nowMs - lastStartMs_ > kStartSpacingMs)) {
    std::shuffle(good.begin(), good.end(), GuardShuffler());
    for (const AgedLink& entry : good) {
      IProp* properties = CastTo<IProp>(entry.link.Get());
      if (properties->Get(Value(kGsRunningKey)).IsTrue()) continue;
      // A guard that is the relay a waiting circuit goes to would not serve it.
      const bool related = std::all_of(wantingEndpoints.begin(), wantingEndpoints.end(), [&](const PropertyMap& endpoint) {
        return RelayConflictsWithHop(endpoint, entry.link.Get());
      });
      if (related) continue;
      properties->Set(Value(kStartMsKey), Value(nowMs));
      properties->Set(Value(kGsRunningKey), Value(int32_t{1}));
      lastStartMs_ = nowMs;
      started_ = true;
      break;
    }
  }

  if (Get(Value(kGsRunningKey)).IsTrue() && !tickCancel_) {
    tickCancel_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + kTickNs, [this] {
      tickCancel_ = nullptr;
      InterfacePtr<IObj> hold(Identity());
      GuardMaintenance();
    });
  }
}

GuardSet::Served GuardSet::ServeLinkRequest(LinkRequest& request, ObjectList& usable, const ObjectList& slow,
                                            uint32_t nowMs, InterfacePtr<IObj>& link) {
  std::shuffle(usable.begin(), usable.end(), GuardShuffler());
  if (nowMs - request.created > kRequestTimeoutMs) return Served::kDone;
  IObj* first = nullptr;
  // The online link, not related to the endpoint, that carries the fewest
  // circuits of the requester's kind: the spread of those circuits over
  // links is a preference, and this link serves when nothing else can.
  IObj* leastLoaded = nullptr;
  int leastCount = 0;
  for (const InterfacePtr<IObj>& candidate : usable) {
    if (RelayConflictsWithHop(request.endpoint, candidate.Get())) continue;
    const int count = CountMatchingCircuits(candidate.Get(), request.filter);
    if (count < 2) {
      first = candidate.Get();
      break;
    }
    if (IsSet(candidate.Get(), kGsOnlineKey) && (leastLoaded == nullptr || count < leastCount)) {
      leastLoaded = candidate.Get();
      leastCount = count;
    }
  }
  // No link is free for the request, and none that is not running could be
  // started for it (such a link carries no circuits, so it would be free
  // unless related to the endpoint). Once the set has had the time of a
  // rescan to choose and start another guard, and no link that could serve
  // is still starting, waiting longer could only end in the time-out while
  // an online link is there.
  const auto leastLoadedFallback = [&] {
    const bool stillStarting = std::any_of(slow.begin(), slow.end(), [&](const InterfacePtr<IObj>& starting) {
      return !RelayConflictsWithHop(request.endpoint, starting.Get());
    });
    if (leastLoaded == nullptr || stillStarting || nowMs - request.created <= kRescanAfterMs)
      return Served::kWaitingWantsLink;
    link = InterfacePtr<IObj>(leastLoaded);
    return Served::kDone;
  };
  if (request.assigned) {
    IOwned* owned = CastTo<IOwned>(request.assigned.Get());
    if (owned != nullptr && owned->GetOwner()) {
      IProp* properties = CastTo<IProp>(request.assigned.Get());
      if (properties->Get(Value(kGsOnlineKey)).IsTrue()) {
        link = request.assigned;
        return Served::kDone;
      }
      if (properties->Get(Value(kGsRunningKey)).IsTrue() &&
          nowMs - properties->Get(Value(kStartMsKey)).ToUInt32Or(0) <= kRescanAfterMs)
        return Served::kWaiting;
    }
    request.assigned = nullptr;
    if (first == nullptr) return leastLoadedFallback();
    if (IsSet(first, kGsOnlineKey)) {
      link = InterfacePtr<IObj>(first);
      return Served::kDone;
    }
    return Served::kWaitingWantsLink;
  }
  // Every link there is runs to the relay the circuit goes to, or carries
  // enough of its kind: another guard has to be started, or one of those
  // that carry enough serves.
  if (first == nullptr) return leastLoadedFallback();
  if (IsSet(first, kGsOnlineKey)) {
    link = InterfacePtr<IObj>(first);
    return Served::kDone;
  }
  IProp* properties = CastTo<IProp>(first);
  const Value was = properties->Set(Value(kGsRunningKey), Value(int32_t{1}));
  if (!was.IsTrue()) {
    properties->Set(Value(kStartMsKey), Value(nowMs));
    lastStartMs_ = nowMs;
    started_ = true;
  }
  request.assigned = InterfacePtr<IObj>(first);
  return Served::kWaiting;
}

}  // namespace bh
