#include "onion/service/HsDirPublishers.h"

#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/text/HexEncode.h"
#include "base/time/Duration.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "crypto/Digest.h"
#include "net/http/client/HttpClientPaths.h"
#include "net/http/client/ResponseHead.h"
#include "net/socket/IStrmSocket.h"
#include "onion/OnionErrors.h"
#include "onion/OnionUsage.h"
#include "onion/circuit/CircuitList.h"
#include "onion/circuit/ICircuit.h"
#include "onion/client/ClientCircuitOps.h"
#include "onion/client/ConnectionSiblings.h"
#include "onion/client/HsDescriptorFetch.h"
#include "onion/directory/OnionDirectory.h"
#include "onion/service/HsServiceCells.h"

namespace bh {

namespace {

constexpr uint32_t kHdUseHsDir = BH_ID("hsdir");
constexpr uint32_t kHdAnnounceInterval = BH_ID("announce_interval");
constexpr uint32_t kHdLastAnnounce = BH_ID("last_announce");
constexpr uint32_t kHdReplicas = BH_ID("replicas");
// The usage subcategories of the host's descriptor work.
constexpr uint32_t kHdUsageHsDirList = 1;
constexpr uint32_t kHdUsageBuild = 15;

const ClassRegistration kHsDirListRegistration(service::kTor, hosttype::kHsDirs, MakeObject<HsDirList>);
const ClassRegistration kHsDirPublisherRegistration(service::kTor, hosttype::kHsDir, MakeObject<HsDirPublisher>);

void HdFailCircuit(InterfacePtr<IObj>& circuit) {
  InterfacePtr<IObj> held = std::move(circuit);
  if (IMsg* msg = CastTo<IMsg>(held.Get())) msg->Handle(Value(kFailConnectionMessage), Value(int32_t{0}));
}

}  // namespace

// ---- HsDirList ----

HsDirList::~HsDirList() { CallOnce(pending_); }

Value HsDirList::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case hostkey::kSName: return Value(int32_t{3});
    case hostkey::kDName: return Value("HSDirs");
    default: return ObjectImpl::Get(key);
  }
}

void HsDirList::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() == oldValue.IsTrue()) return;
  if (newValue.IsTrue()) return StartList();
  CallOnce(pending_);
  HostTakeAndDestroyChildren(Identity());
}

void HsDirList::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(hostkey::kRunning), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void HsDirList::SetServiceStatus(uint32_t status) {
  HostWrite(HostOwner(Identity()).Get(), hostkey::kStatus, Value(status));
}

void HsDirList::StartList() {
  if (!HostRead(HostOwner(Identity()).Get(), hostkey::kStatus).IsTrue()) SetServiceStatus(hoststatus::kLookingUpHsDirs);
  InterfacePtr<IObj> self(Identity());
  CallOnce(pending_);
  pending_ = PostDelayed(500, [this, self] {
    pending_ = nullptr;
    Refresh();
  });
}

void HsDirList::Refresh() {
  SetServiceStatus(hoststatus::kLookingUpHsDirs);
  InterfacePtr<IObj> service = HostOwner(Identity());
  auto* directory = CastTo<IOnionDirectory>(OnionServiceChild(BH_ID("directory")));
  if (directory == nullptr) return StartList();
  InterfacePtr<IObj> self(Identity());
  pending_ = directory->RequestUploadHsDirs(
      HostRead(service.Get(), hostkey::kPubKey).GetString(), HostRead(service.Get(), hostkey::kPrivKey).GetString(),
      [this, self](uint32_t level) {
        SetServiceStatus(level < 50 ? hoststatus::kDirectoryLow : hoststatus::kDirectoryHigh);
      },
      [this, self](const Value& periods, const Value&) {
        pending_ = nullptr;
        OnionUsageScope usage(kHdUsageHsDirList);
        OnPeriods(periods);
      });
}

void HsDirList::OnPeriods(const Value& periods) {
  if (periods.GetList().size() < 2) return StartList();
  SetServiceStatus(hoststatus::kSettingUpPublishers);
  for (const auto& child : Data()) HostWrite(child.Get(), hostkey::kPurge, Value(int32_t{1}));
  size_t online = 0;
  ValueList blinded;
  for (const Value& entry : periods.GetList()) {
    const PropertyMap& period = entry.GetMap();
    const Value blindPublic = period.GetById(hostkey::kBlindPubKey);
    const Value timePeriod = period.GetById(hostkey::kTimePeriod);
    blinded.push_back(blindPublic);
    uint32_t replica = 0;
    for (const Value& list : period.GetById(kHdReplicas).GetList()) {
      for (const Value& relay : list.GetList()) {
        const PropertyMap& hsdir = relay.GetMap();
        const Value idhash = hsdir.GetById(hostkey::kIdHash);
        InterfacePtr<IObj> found;
        for (const auto& child : Data()) {
          if (HostRead(child.Get(), hostkey::kBlindPubKey) == blindPublic &&
              HostRead(child.Get(), hostkey::kTimePeriod) == timePeriod &&
              HostRead(child.Get(), hostkey::kIdHash) == idhash) {
            found = child;
            break;
          }
        }
        if (found) {
          // Counted once, however many replica lists name it.
          if (HostRead(found.Get(), hostkey::kPurge).IsTrue()) {
            HostWrite(found.Get(), hostkey::kPurge, Value());
            if (HostRead(found.Get(), hostkey::kOnline).IsTrue()) ++online;
          }
          continue;
        }
        PropertyMap properties;
        properties.SetById(hostkey::kEntry, Value(hsdir));
        properties.SetById(hostkey::kIdHash, idhash);
        properties.SetById(hostkey::kLocation4, hsdir.GetById(hostkey::kLocation4));
        properties.SetById(hostkey::kBlindPubKey, blindPublic);
        properties.SetById(hostkey::kBlindPrivKey, period.GetById(hostkey::kBlindPrivKey));
        properties.SetById(hostkey::kTimePeriod, timePeriod);
        properties.SetById(hostkey::kPeriodLength, period.GetById(hostkey::kPeriodLength));
        properties.SetById(hostkey::kPeriodOffset, period.GetById(hostkey::kPeriodOffset));
        properties.SetById(hostkey::kReplica, Value(replica));
        InterfacePtr<IObj> publisher = HostCreate(Identity(), hosttype::kHsDir, std::move(properties));
        HostWrite(publisher.Get(), hostkey::kRunning, Value(int32_t{1}));
      }
      ++replica;
    }
  }
  for (uint32_t i = 0; i < static_cast<uint32_t>(Count());) {
    InterfacePtr<IObj> child(GetChild(i));
    if (!HostRead(child.Get(), hostkey::kPurge).IsTrue()) {
      ++i;
      continue;
    }
    RemoveRange(i, 1);
    if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
  // Introductions are accepted for every period a descriptor names.
  InterfacePtr<IObj> service = HostOwner(Identity());
  HostWrite(HostChildByProperty(service.Get(), hostkey::kType, Value(hosttype::kIntroPoints)).Get(),
            hostkey::kBlindPubKeys, Value(std::move(blinded)));
  if (online * 3 > static_cast<size_t>(Count()) * 2) {
    SetServiceStatus(hoststatus::kPublished);
    HostWrite(service.Get(), hostkey::kOnline, Value(int32_t{1}));
  }
  InterfacePtr<IObj> self(Identity());
  pending_ = PostDelayed(static_cast<uint32_t>(std::rand() % 3 + 8) * 1000, [this, self] {
    pending_ = nullptr;
    StartList();
  });
}

// ---- HsDirPublisher ----

HsDirPublisher::~HsDirPublisher() {
  CallOnce(pending_);
  HdFailCircuit(circuit_);
}

PropertyMap HsDirPublisher::Setup(PropertyMap properties, const ConstructionStack& stack) {
  properties.SetById(kHdAnnounceInterval, Value(static_cast<uint32_t>(std::rand() % 3600 + 3600)));
  return SetupFromProperties(properties, stack);
}

Value HsDirPublisher::Get(const Value& key) {
  const bool online = ObjectImpl::Get(Value(hostkey::kOnline)).IsTrue();
  const std::string period = std::to_string(ObjectImpl::Get(Value(hostkey::kTimePeriod)).ToUInt64Or(0));
  const std::string replica = std::to_string(ObjectImpl::Get(Value(hostkey::kReplica)).ToUInt64Or(0));
  switch (key.AsUInt32()) {
    case hostkey::kSName: return ObjectImpl::Get(Value(hostkey::kLocation4));
    case hostkey::kDName: return Value(HexEncodeLower(ObjectImpl::Get(Value(hostkey::kIdHash)).GetString()));
    case BH_ID("tt_name"): return Value("Time Period: " + period + "\nReplica: " + replica);
    case hostkey::kSStatus: {
      if (online) {
        return Value(static_cast<unsigned long long>(ObjectImpl::Get(Value(hostkey::kTimePeriod)).ToUInt64Or(0) * 32 +
                                                     ObjectImpl::Get(Value(hostkey::kReplica)).ToUInt64Or(0)));
      }
      if (state_ == kStopped) return Value(std::numeric_limits<unsigned long long>::max());
      return Value(state_ == kRetrying ? 0x7FFFFFFFFFFFFFFFull : 0x5555555555555555ull);
    }
    case hostkey::kDStatus:
      switch (state_) {
        case kStopped: return Value("Stopped");
        case kWaiting:
          return Value(online ? "Announced OK for period " + period + " replica " + replica : std::string("Waiting"));
        case kBuilding: return Value("Building circuit");
        case kConnecting: return Value("Connecting stream");
        case kPosting: return Value("Posting descriptor");
        case kRetrying: {
          const int32_t left = static_cast<int32_t>(retryAtMs_ - HostNowMs());
          const uint64_t seconds = left > 0 ? static_cast<uint64_t>(left) / 1000 : 0;
          const Value error = ObjectImpl::Get(Value(hostkey::kError));
          return Value("Retry in " + FormatDuration(seconds, 0) + " (" +
                       NetErrorText(static_cast<NetErrorCode>(error.ToUInt64Or(0))) + ")");
        }
      }
      return Value("");
    default: return ObjectImpl::Get(key);
  }
}

void HsDirPublisher::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() == hostkey::kOnline && newValue.IsTrue() != oldValue.IsTrue()) {
    // What the status views sort by changes with it.
    ObjectImpl::OnChanged(Value(hostkey::kSStatus), Get(Value(hostkey::kSStatus)), Value());
    return;
  }
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() == oldValue.IsTrue()) return;
  InterfacePtr<IObj> hold(Identity());
  if (newValue.IsTrue()) return Wait();
  state_ = kStopped;
  attempts_ = 0;
  Set(Value(hostkey::kOnline), Value());
  CallOnce(pending_);
  HdFailCircuit(circuit_);
}

void HsDirPublisher::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(hostkey::kRunning), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void HsDirPublisher::Wait() {
  Set(Value(hostkey::kError), Value());
  state_ = kWaiting;
  InterfacePtr<IObj> self(Identity());
  CallOnce(pending_);
  pending_ = PostDelayed(kCheckDelayMs, [this, self] {
    pending_ = nullptr;
    Check();
  });
}

void HsDirPublisher::Check() {
  if (!ObjectImpl::Get(Value(hostkey::kRunning)).IsTrue()) return;
  InterfacePtr<IObj> service = HostGrandOwner(Identity());
  InterfacePtr<IObj> list = HostChildByProperty(service.Get(), hostkey::kType, Value(hosttype::kIntroPoints));
  std::vector<InterfacePtr<IObj>> candidates;
  std::set<std::string> now;
  size_t pending = 0;
  if (auto* points = CastTo<IChildList>(list.Get())) {
    for (const auto& point : points->Data()) {
      if (!HostRead(point.Get(), hostkey::kRunning).IsTrue()) continue;
      const std::string auth = HostRead(point.Get(), hostkey::kAuthPubKey).GetString();
      if (!HostRead(point.Get(), hostkey::kOnline).IsTrue() && published_.count(auth) == 0) {
        ++pending;
        continue;
      }
      candidates.push_back(point);
      now.insert(auth);
    }
  }
  const uint32_t nowMs = HostNowMs();
  if (now != latest_) {
    latest_ = std::move(now);
    latestChangedMs_ = nowMs;
  }
  if (pending > 0) return Wait();
  const Value target = HostRead(list.Get(), hostkey::kTargetCount);
  // A full set of introduction points; or, once the set has stood still
  // for a while short of it (a relay that keeps failing, a small network),
  // the points there are, rather than no descriptor at all.
  if (target.IsInteger() && candidates.size() < target.ToUInt64Or(0) &&
      (candidates.empty() || nowMs - latestChangedMs_ < kPartialSetWaitMs)) {
    return Wait();
  }
  const uint64_t age = UnixTimeNow() - ObjectImpl::Get(Value(kHdLastAnnounce)).ToUInt64Or(0);
  if (age < 120) return Wait();
  if (age < ObjectImpl::Get(Value(kHdAnnounceInterval)).ToUInt64Or(0) &&
      (latest_ == published_ || nowMs - latestChangedMs_ <= 19'999)) {
    return Wait();
  }
  Set(Value(hostkey::kOnline), Value());
  Build(candidates);
}

void HsDirPublisher::Build(const std::vector<InterfacePtr<IObj>>& points) {
  OnionUsageScope usage(kHdUsageBuild);
  state_ = kBuilding;
  ++attempts_;
  const uint64_t now = UnixTimeNow();
  // The period starts where the directories start it; its descriptor may
  // be built from one period before (the "next" descriptor) until three
  // lengths after.
  const std::optional<uint64_t> n = DescriptorCounterInput(
      ObjectImpl::Get(Value(hostkey::kTimePeriod)).ToUInt64Or(0),
      ObjectImpl::Get(Value(hostkey::kPeriodLength)).ToUInt64Or(0),
      ObjectImpl::Get(Value(hostkey::kPeriodOffset)).ToUInt64Or(0), now);
  if (!n) return Fail(onionerr::kClockOutOfBounds, false);
  const std::string blindSecret = ObjectImpl::Get(Value(hostkey::kBlindPrivKey)).GetString();
  const uint64_t revision = RevisionCounter(Sha3_256("rev-counter-generation" + blindSecret).substr(0, 32), *n);
  std::vector<DescriptorIntroPoint> listed;
  for (const auto& point : points) {
    if (!HostRead(point.Get(), hostkey::kOnline).IsTrue()) continue;
    listed.push_back({HostRead(point.Get(), hostkey::kEntry).GetMap(),
                      HostRead(point.Get(), hostkey::kAuthPubKey).GetString(),
                      HostRead(point.Get(), hostkey::kEncPubKey).GetString()});
  }
  const std::string identity = HostRead(HostGrandOwner(Identity()).Get(), hostkey::kPubKey).GetString();
  std::string text = BuildHsDescriptor(identity, ObjectImpl::Get(Value(hostkey::kBlindPubKey)).GetString(),
                                       blindSecret, revision, listed, now);
  auto* circuits = CastTo<ICircuitList>(OnionServiceChild(kCircuitListType));
  if (text.empty() || circuits == nullptr) return Fail(onionerr::kInvalidMessage, true);
  InterfacePtr<IObj> self(Identity());
  const Value entry = ObjectImpl::Get(Value(hostkey::kEntry));
  pending_ = circuits->RequestCircuit(kHdUseHsDir, identity, 1, entry.GetMap(), nullptr,
                                      [this, self, text = std::move(text)](IObj* circuit, NetErrorCode code) {
                                        OnCircuit(circuit, code, text);
                                      });
}

void HsDirPublisher::OnCircuit(IObj* circuit, NetErrorCode code, const std::string& descriptor) {
  pending_ = nullptr;
  InterfacePtr<ICircuit> made(CastTo<ICircuit>(circuit));
  if (code == 0 && !made) code = onionerr::kCircuitClosed;
  if (code != 0) return Fail(code, true);
  state_ = kConnecting;
  circuit_ = InterfacePtr<IObj>(circuit);
  InterfacePtr<IObj> self(Identity());
  pending_ = OpenDirStream(made, [this, self, descriptor](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
    pending_ = nullptr;
    if (code == 0 && !stream) code = onionerr::kCircuitClosed;
    if (code != 0) return Fail(code, false);
    state_ = kPosting;
    struct Exchange {
      uint32_t status = 0;
      uint64_t received = 0;
    };
    auto exchange = std::make_shared<Exchange>();
    HttpExchangeCallables callables;
    callables.uploadProgress = [](uint64_t) {};
    callables.requestSent = [] {};
    callables.responseHead = [exchange](ResponseHead head) { exchange->status = head.status; };
    callables.bodyData = [this, self, exchange](std::string bytes, uint64_t remaining) -> std::string {
      exchange->received += bytes.size();
      if (exchange->received + remaining < kDescriptorBodyLimit) return bytes;
      Fail(onionerr::kResponseOverflow, false);
      return {};
    };
    callables.completion = [this, self, exchange](PropertyMap, std::string, NetErrorCode code) {
      pending_ = nullptr;
      if (code != 0) return Fail(code, false);
      if (exchange->status != 200) return Fail(onionerr::kBadResponse, false);
      Succeeded();
    };
    PropertyMap headers;
    headers.Set(Value("User-Agent"), Value(std::string(kDescriptorUserAgent)));
    pending_ = StartHttpRequestOnStream(std::move(stream), "POST", "/tor/hs/3/publish", std::string(),
                                        std::move(headers), descriptor, kUploadTimeoutSeconds, std::move(callables));
  });
}

void HsDirPublisher::Succeeded() {
  HdFailCircuit(circuit_);
  published_ = latest_;
  attempts_ = 0;
  Set(Value(hostkey::kOnline), Value(int32_t{1}));
  Set(Value(kHdLastAnnounce), Value(static_cast<unsigned long long>(UnixTimeNow())));
  Wait();
}

uint32_t HsDirPublisher::RetryDelaySeconds(uint32_t attempts, bool retryFlag) {
  static constexpr uint32_t kThresholds[] = {3, 8, 14, 20, 30};
  static constexpr uint32_t kWithRetry[] = {7, 20, 40, 60, 120, 300};
  static constexpr uint32_t kWithout[] = {15, 40, 90, 180, 360, 600};
  size_t k = 0;
  for (uint32_t threshold : kThresholds) k += threshold < attempts ? 1 : 0;
  return retryFlag ? kWithRetry[k] : kWithout[k];
}

void HsDirPublisher::Fail(NetErrorCode code, bool retry) {
  CallOnce(pending_);
  HdFailCircuit(circuit_);
  state_ = kRetrying;
  Set(Value(hostkey::kError), Value(static_cast<int32_t>(code)));
  retryAtMs_ = HostNowMs() + RetryDelaySeconds(attempts_, retry) * 1000;
  InterfacePtr<IObj> self(Identity());
  pending_ = StartRepeatingJob(270'000'000ull, [this, self] {
    if (static_cast<int32_t>(HostNowMs() - retryAtMs_) < 0) return;
    CallOnce(pending_);
    Wait();
  });
}

}  // namespace bh
