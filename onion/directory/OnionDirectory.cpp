#include "onion/directory/OnionDirectory.h"

#include <utility>

#include "base/settings/AppSettings.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/PropIndex.h"

namespace bh {

namespace {

constexpr uint32_t kRunningKey = BH_ID("running");
constexpr uint32_t kTickHandleKey = BH_ID("tick_handle");
constexpr uint32_t kConsensusTime = BH_ID("consensus_time");
constexpr uint32_t kConsensusTimePrev = BH_ID("consensus_time_prev");
constexpr uint32_t kConsensusTimePrev2 = BH_ID("consensus_time_prev2");
constexpr uint32_t kDownloadsType = BH_ID("directory_downloads");
constexpr uint32_t kAuthoritiesType = BH_ID("directory_authorities");
constexpr uint32_t kConsensusDownloadType = BH_ID("directory_download_consensus");
constexpr uint32_t kDownloadingKey = BH_ID("downloading");
constexpr uint32_t kRelayCountriesSetting = BH_ID("relay_countries");

// Relay choice masks.
constexpr uint32_t kExitMask = relayflag::kExit | relayflag::kFast | relayflag::kRunning | relayflag::kStable;
constexpr uint32_t kStableMask = relayflag::kRunning | relayflag::kStable;
constexpr uint32_t kGuardMask = relayflag::kFast | relayflag::kGuard | relayflag::kRunning | relayflag::kStable;

const ClassRegistration kDirectoryRegistration(service::kTor, dirkey::kDirectory, MakeObject<OnionDirectory>);

uint64_t NumberOr0(const Value& value) { return value.IsInteger() ? value.ToUInt64Or(0) : 0; }

IObj* ChildOfType(IObj* parent, uint32_t type) {
  return FindChildByValue(CastTo<IChildList>(parent), Value(type), Value(dirkey::kType));
}

}  // namespace

PropertyMap MakeRelayTarget(IObj* relay) {
  PropertyMap target;
  IProp* properties = CastTo<IProp>(relay);
  if (properties == nullptr) return target;
  for (uint32_t key : {dirkey::kIdHash, dirkey::kPubKey, dirkey::kEdPubKey, dirkey::kFamily, dirkey::kLocation4,
                       dirkey::kLocation6}) {
    Value value = properties->Get(Value(key));
    if (!value.IsEmpty()) target.SetById(key, std::move(value));
  }
  return target;
}

OnionDirectory::OnionDirectory() : picker_([] { return GetSetting(kRelayCountriesSetting).GetString(); }) {}

IObj* OnionDirectory::RelayTable() { return ChildOfType(Identity(), dirkey::kEntries); }

uint32_t OnionDirectory::GetReadiness() {
  IChildList* rows = CastTo<IChildList>(RelayTable());
  const int64_t n = rows != nullptr ? rows->Count() : 0;
  if (n == 0) return 10;
  const uint64_t now = UnixTimeNow();
  const PropertyMap& stored = Properties();
  if (now - NumberOr0(stored.GetById(kConsensusTime)) > kOldConsensusSeconds) return 20;
  bool recent = true;
  for (uint32_t key : {kConsensusTime, kConsensusTimePrev, kConsensusTimePrev2}) {
    if (now - NumberOr0(stored.GetById(key)) > kRecentUpdateSeconds) {
      recent = false;
      break;
    }
  }
  if (!recent) {
    uint32_t downloads = 0;
    if (IChildList* list = CastTo<IChildList>(ChildOfType(Identity(), kDownloadsType))) {
      for (const auto& child : list->Data()) {
        IProp* download = CastTo<IProp>(child.Get());
        if (download == nullptr || download->Get(Value(dirkey::kType)).AsUInt32() != kConsensusDownloadType) continue;
        if (!download->Get(Value(kRunningKey)).IsTrue()) continue;
        downloads += download->Get(Value(kDownloadingKey)).IsTrue() ? 10 : 1;
      }
    }
    if (downloads != 0) return 30;
  }
  const Value missing = CastTo<IProp>(RelayTable())->Get(Value(dirkey::kMissingMdCount));
  const int64_t m = missing.IsInteger() ? missing.ToInt64Or(0) : 0;
  return n + 100 < 40 * m ? 50 : 100;
}

InterfacePtr<IObj> OnionDirectory::PickRelay(uint32_t mask, bool gate) {
  return picker_.PickRelay(RelayTable(), mask, gate);
}

JobCancel OnionDirectory::StartPick(uint32_t mask, RelayStatusCallback status, RelayResultCallback result) {
  InterfacePtr<IObj> self(Identity());
  return StartDirectoryJob(kRequestPeriodNs, [self, this, mask, status = std::move(status),
                                              result = std::move(result)](const JobCancel& cancel) {
    if (GetReadiness() < 100) {
      if (status) status("updating consensus");
      return;
    }
    InterfacePtr<IObj> relay = PickRelay(mask, true);
    if (!relay) return;
    cancel();
    if (result) result(MakeRelayTarget(relay.Get()), 0);
  });
}

JobCancel OnionDirectory::RequestExitRelay(RelayStatusCallback status, RelayResultCallback result) {
  return StartPick(kExitMask, std::move(status), std::move(result));
}

JobCancel OnionDirectory::RequestExitRelayFor(const std::string&, RelayStatusCallback status,
                                              RelayResultCallback result) {
  return StartPick(kExitMask, std::move(status), std::move(result));
}

JobCancel OnionDirectory::RequestRelay(bool fast, RelayStatusCallback status, RelayResultCallback result) {
  return StartPick(fast ? kStableMask | relayflag::kFast : kStableMask, std::move(status), std::move(result));
}

JobCancel OnionDirectory::RequestStableRelay(RelayStatusCallback status, RelayResultCallback result) {
  return StartPick(kStableMask, std::move(status), std::move(result));
}

Value OnionDirectory::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case BH_ID("name"): return Value(dirkey::kDirectory);
    case dirkey::kDName: return Value("Directory");
    case dirkey::kSName: return Value(int32_t{1});
    case dirkey::kSavedKeys:
      return Value(UInt32List{dirkey::kType, BH_ID("name"), BH_ID("consensus"), BH_ID("consensus_hash"),
                              kConsensusTime, kConsensusTimePrev, kConsensusTimePrev2, BH_ID("certs_time")});
    default: return ObjectImpl::Get(key);
  }
}

void OnionDirectory::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kRunningKey) return;
  if (newValue.IsTrue() && !oldValue.IsTrue()) {
    InterfacePtr<IObj> self(Identity());
    JobCancel tick = StartDirectoryJob(RelayPicker::kTickNanoseconds, [self, this](const JobCancel&) { picker_.Tick(); });
    const Value previous = Set(Value(kTickHandleKey), Value(ValueFunction([tick](Value) {
                                 tick();
                                 return Value();
                               })));
    if (const ValueFunction& cancel = previous.GetFunction()) cancel(Value());
  } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
    const Value previous = Set(Value(kTickHandleKey), Value());
    if (const ValueFunction& cancel = previous.GetFunction()) cancel(Value());
  } else {
    return;
  }
  const ObjectList children = Data();
  for (const auto& child : children) {
    if (IProp* properties = CastTo<IProp>(child.Get())) properties->Set(Value(kRunningKey), newValue);
  }
}

void OnionDirectory::ShiftUpdateTimes() {
  const Value time = Get(Value(kConsensusTime));
  const Value previous = Get(Value(kConsensusTimePrev));
  Set(Value(kConsensusTime), Value(static_cast<unsigned long long>(UnixTimeNow())));
  Set(Value(kConsensusTimePrev), time);
  Set(Value(kConsensusTimePrev2), previous);
}

Value OnionDirectory::CheckGuard(const Value& argument) {
  IProp* link = CastTo<IProp>(argument.AsObj());
  if (link == nullptr) return Value(int32_t{0});
  IPropIndex* index = CastTo<IPropIndex>(RelayTable());
  IObj* row = index != nullptr ? index->Find(link->Get(Value(dirkey::kLocation4)), dirkey::kLocation4)
                               : FindChildByValue(CastTo<IChildList>(RelayTable()),
                                                  link->Get(Value(dirkey::kLocation4)), Value(dirkey::kLocation4));
  IProp* relay = CastTo<IProp>(row);
  if (relay == nullptr) return Value(int32_t{0});
  for (uint32_t key : {dirkey::kIdHash, dirkey::kPubKey, dirkey::kEdPubKey, dirkey::kFamily, dirkey::kLocation6}) {
    if (link->Get(Value(key)) != relay->Get(Value(key))) return Value(int32_t{0});
  }
  return Value(int32_t{1});
}

Value OnionDirectory::Handle(const Value& message, const Value& argument) {
  switch (message.AsUInt32()) {
    case BH_ID("get_status"): return Value(GetReadiness());
    case BH_ID("got_consensus"):
      // An unchanged document (HTTP 304) only moves the update times on.
      if (argument.IsInteger() && argument.ToInt64Or(0) == 304) {
        ShiftUpdateTimes();
        return Value(int32_t{0});
      }
      return Value(static_cast<int32_t>(ConsensusParser(argument.GetString())));
    case BH_ID("got_certs"): return Value(static_cast<int32_t>(DeliverCertificates(argument.GetString())));
    case BH_ID("pick_dir_relay_when_ready"): {
      const uint32_t level = GetReadiness();
      if (level < 50) return Value(level);
      return Value(PickRelay(relayflag::kHasDirPort, false));
    }
    case BH_ID("pick_dir_relay"): return Value(PickRelay(relayflag::kHasDirPort, false));
    case BH_ID("get_guard"): {
      const uint32_t level = GetReadiness();
      if (level < 100) return Value(level);
      InterfacePtr<IObj> relay = PickRelay(kGuardMask, true);
      return relay ? Value(MakeRelayTarget(relay.Get())) : Value();
    }
    case BH_ID("check_guard"): return CheckGuard(argument);
    case dirkey::kOnNodesChanged:
      picker_.ClearCandidates();
      return Value();
    default: break;
  }
  return ObjectImpl::Handle(message, argument);
}

void OnionDirectory::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ObjectImpl::Finish(std::move(remaining), stack);
  IFactory* factory = ServiceRegistry::GetFactory(service::kTor);
  if (factory == nullptr) return;
  const ConstructionStack own{InterfacePtr<IObj>(Identity())};
  for (uint32_t type : {kAuthoritiesType, kDownloadsType, dirkey::kEntries}) {
    if (ChildOfType(Identity(), type) != nullptr) continue;
    PropertyMap properties;
    properties.SetById(dirkey::kType, Value(type));
    try {
      CreateObject(*factory, std::move(properties), own);
    } catch (const IFactory::UnknownObjTypeException&) {
      // A list whose class this build does not have yet.
    }
  }
  // A saved consensus is checked and adopted again, which rebuilds the
  // relay table; one that no longer verifies or has expired leaves the
  // directory without one. The update times stay as they were saved.
  const Value times[] = {Get(Value(kConsensusTime)), Get(Value(kConsensusTimePrev)), Get(Value(kConsensusTimePrev2))};
  Set(Value(BH_ID("consensus_hash")), Value());
  const Value saved = Set(Value(BH_ID("consensus")), Value());
  if (saved.Type() == ValueType::String && !saved.GetString().empty()) ConsensusParser(saved.GetString());
  Set(Value(kConsensusTime), times[0]);
  Set(Value(kConsensusTimePrev), times[1]);
  Set(Value(kConsensusTimePrev2), times[2]);
}

void OnionDirectory::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kRunningKey), Value());
  ObjectImpl::Destroy(std::move(properties));
}

}  // namespace bh
