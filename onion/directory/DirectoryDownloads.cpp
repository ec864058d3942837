#include "onion/directory/DirectoryDownloads.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "onion/OnionTestNetwork.h"
#include "onion/directory/AuthorityCertificate.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/PropIndex.h"

namespace bh {

namespace {

constexpr uint32_t kRunningKey = BH_ID("running");
constexpr uint32_t kCertsDownload = BH_ID("directory_download_certs");
constexpr uint32_t kConsensusDownload = BH_ID("directory_download_consensus");
constexpr uint32_t kMdDownload = BH_ID("directory_download_md");
constexpr uint32_t kCertAttempt = BH_ID("cert_attempt_time");
constexpr uint32_t kConsensusAttempt = BH_ID("consensus_attempt_time");
constexpr uint32_t kConsensusAttemptHistory[] = {kConsensusAttempt, BH_ID("consensus_attempt_time2"),
                                                 BH_ID("consensus_attempt_time3"), BH_ID("consensus_attempt_time4"),
                                                 BH_ID("consensus_attempt_time5")};
constexpr uint32_t kPruneAfterMs = 60'000;

const ClassRegistration kDownloadsRegistration(service::kTor, BH_ID("directory_downloads"),
                                               MakeObject<DirectoryDownloads>);

uint64_t TimeOf(IProp* object, uint32_t key) {
  if (object == nullptr) return 0;
  const Value v = object->Get(Value(key));
  return v.IsInteger() ? static_cast<uint64_t>(v.ToInt64Or(0)) : 0;
}

Value Seconds(uint64_t t) { return Value(static_cast<unsigned long long>(t)); }

// A relay's endpoints with its directory port in place of its OR port.
std::string WithDirPort(const std::string& address, uint32_t port) {
  if (address.size() < 2) return address;
  std::string out = address;
  out[out.size() - 2] = static_cast<char>(port >> 8);
  out[out.size() - 1] = static_cast<char>(port);
  return out;
}

// The least recently tried authority, by the given attempt key: the smallest
// and largest elapsed times and the authority with the largest.
struct AttemptSpread {
  uint32_t smallest = 0;
  uint32_t largest = 0;
  IProp* oldest = nullptr;
};
AttemptSpread SpreadOf(const ObjectList& authorities, uint32_t key, uint64_t now) {
  std::vector<std::pair<uint32_t, IProp*>> pairs;
  for (const auto& child : authorities) {
    IProp* authority = CastTo<IProp>(child.Get());
    if (authority == nullptr) continue;
    uint64_t t = TimeOf(authority, key);
    if (t > now) {
      authority->Set(Value(key), Seconds(now));
      t = now;
    }
    pairs.emplace_back(static_cast<uint32_t>(now - t), authority);
  }
  AttemptSpread spread;
  if (pairs.empty()) return spread;
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  spread.smallest = pairs.front().first;
  spread.largest = pairs.back().first;
  spread.oldest = pairs.back().second;
  return spread;
}

}  // namespace

IObj* DirectoryDownloads::Directory() { return GetOwner().Get(); }

Value DirectoryDownloads::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case dirkey::kSName: return Value(int32_t{2});
    case dirkey::kDName: return Value("Updates");
    default: return ContainerObjectBase::Get(key);
  }
}

void DirectoryDownloads::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kRunningKey || newValue.IsTrue() == oldValue.IsTrue()) return;
  if (JobCancel previous = std::exchange(tick_, nullptr)) previous();
  if (newValue.IsTrue()) {
    InterfacePtr<IObj> self(Identity());
    tick_ = StartDirectoryJob(kTickNs, [self, this](const JobCancel&) { Tick(); });
    return;
  }
  DestroyChildren();
}

void DirectoryDownloads::DestroyChildren() {
  const ObjectList children = TakeAll();
  for (const auto& child : children) {
    if (ISetup* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
}

Value DirectoryDownloads::Handle(const Value&, const Value&) { return Value(ValueType::Absent); }

void DirectoryDownloads::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kRunningKey), Value(uint32_t{0}));
  DestroyChildren();
  ContainerObjectBase::Destroy(std::move(properties));
}

void DirectoryDownloads::Tick() {
  const uint32_t ms = static_cast<uint32_t>(MonotonicMilliseconds());
  Prune(ms);
  if (static_cast<uint32_t>(ms - mdSourcesEmptiedMs_) > kPruneAfterMs) {
    mdSources_.clear();
    mdSourcesEmptiedMs_ = ms;
  }
  DecideCertificates();
  IChildList* authorities = CastTo<IChildList>(
      FindChildByValue(CastTo<IChildList>(Directory()), Value(BH_ID("directory_authorities")), Value(dirkey::kType)));
  if (authorities != nullptr && authorities->Count() >= 3) {
    DecideConsensus();
    DecideMicrodescriptors();
  }
}

void DirectoryDownloads::Prune(uint32_t ms) {
  for (uint32_t i = 0; i < static_cast<uint32_t>(Count());) {
    InterfacePtr<IObj> child(Data()[i]);
    IProp* download = CastTo<IProp>(child.Get());
    const bool stale = download != nullptr && !download->Get(Value(kRunningKey)).IsTrue() &&
                       static_cast<uint32_t>(ms - download->Get(Value(BH_ID("stop_ms"))).ToUInt32Or(0)) > kPruneAfterMs;
    if (!stale) {
      ++i;
      continue;
    }
    RemoveRange(i, 1);
    if (ISetup* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
}

uint32_t DirectoryDownloads::CountRunning(uint32_t type, bool weighDownloading) {
  uint32_t n = 0;
  for (const auto& child : Data()) {
    IProp* download = CastTo<IProp>(child.Get());
    if (download == nullptr || download->Get(Value(dirkey::kType)).AsUInt32() != type) continue;
    if (!download->Get(Value(kRunningKey)).IsTrue()) continue;
    n += weighDownloading && download->Get(Value(BH_ID("downloading"))).IsTrue() ? 10 : 1;
  }
  return n;
}

void DirectoryDownloads::StartDownload(uint32_t type, PropertyMap properties) {
  IFactory* factory = ServiceRegistry::GetFactory(service::kTor);
  if (factory == nullptr) return;
  properties.SetById(dirkey::kType, Value(type));
  InterfacePtr<IObj> download = CreateObject(*factory, std::move(properties), ConstructionStack{InterfacePtr<IObj>(Identity())});
  if (IProp* props = CastTo<IProp>(download.Get())) props->Set(Value(kRunningKey), Value(int32_t{1}));
}

namespace {

// A relay with a directory port from the directory, as download endpoints.
bool PickRelaySource(IObj* directory, const char* message, PropertyMap& properties) {
  IMsg* msg = CastTo<IMsg>(directory);
  if (msg == nullptr) return false;
  const Value answer = msg->Handle(Value(HashName(message)), Value(int32_t{0}));
  IProp* relay = CastTo<IProp>(answer.AsObj());
  if (relay == nullptr) return false;
  const uint32_t port = relay->Get(Value(dirkey::kDirPort)).ToUInt32Or(0);
  for (uint32_t key : {dirkey::kLocation4, dirkey::kLocation6}) {
    const std::string address = relay->Get(Value(key)).CopyString();
    if (!address.empty()) properties.SetById(key, Value(WithDirPort(address, port)));
  }
  return true;
}

ObjectList AuthoritiesOf(IObj* directory) {
  IChildList* list = CastTo<IChildList>(
      FindChildByValue(CastTo<IChildList>(directory), Value(BH_ID("directory_authorities")), Value(dirkey::kType)));
  return list != nullptr ? list->Data() : ObjectList();
}

IChildList* RelaysOf(IObj* directory) {
  return CastTo<IChildList>(FindChildByValue(CastTo<IChildList>(directory), Value(dirkey::kEntries), Value(dirkey::kType)));
}

}  // namespace

void DirectoryDownloads::DecideCertificates() {
  const uint64_t now = UnixTimeNow();
  const ObjectList authorities = AuthoritiesOf(Directory());
  uint32_t certified = 0;
  for (const auto& child : authorities) certified += TimeOf(CastTo<IProp>(child.Get()), authkey::kCertTime) != 0;
  IProp* directory = CastTo<IProp>(Directory());
  PropertyMap properties;
  if (certified >= 3) {
    IChildList* relays = RelaysOf(Directory());
    if (relays == nullptr || relays->Count() < 300) return;
    if (now - TimeOf(directory, BH_ID("certs_time")) < 172'800) return;
    if (now - TimeOf(this, kCertAttempt) < 900) return;
    if (CountRunning(kCertsDownload) != 0) return;
    if (!PickRelaySource(Directory(), "pick_dir_relay", properties)) return;
  } else {
    if (CountRunning(kCertsDownload) > 2) return;
    const AttemptSpread spread = SpreadOf(authorities, kCertAttempt, now);
    if (spread.oldest == nullptr || spread.smallest <= 4 || spread.largest <= 239) return;
    spread.oldest->Set(Value(kCertAttempt), Seconds(now));
    for (uint32_t key : {dirkey::kLocation4, dirkey::kLocation6}) properties.SetById(key, spread.oldest->Get(Value(key)));
  }
  Set(Value(kCertAttempt), Seconds(now));
  StartDownload(kCertsDownload, std::move(properties));
}

void DirectoryDownloads::DecideConsensus() {
  const uint64_t now = UnixTimeNow();
  IProp* directory = CastTo<IProp>(Directory());
  IChildList* relays = RelaysOf(Directory());
  const int64_t r = relays != nullptr ? relays->Count() : 0;
  // A test network votes every few seconds: its consensus is refetched once
  // it is no longer fresh, and the authorities are asked one voting
  // interval apart instead of four minutes.
  const bool testNetwork = OnionTestNetwork();
  const uint64_t validAfter = TimeOf(directory, BH_ID("valid-after"));
  const uint64_t freshUntil = TimeOf(directory, BH_ID("fresh-until"));
  const uint64_t authoritySpacing = testNetwork && freshUntil > validAfter ? freshUntil - validAfter : 240;
  if (r != 0) {
    const uint64_t sinceValid = now + 900 - validAfter;
    const uint64_t w = sinceValid <= 5200 ? 3600 : 2400;
    const bool due = testNetwork ? now >= freshUntil
                                 : now - TimeOf(directory, BH_ID("consensus_time_prev2")) > w;
    if (!(now - TimeOf(directory, BH_ID("consensus_time")) > 4 && due)) return;
  }
  const uint32_t load = CountRunning(kConsensusDownload, true);
  const uint64_t c = now - TimeOf(directory, BH_ID("consensus_time"));
  const bool fresh = c <= 14'400;
  PropertyMap properties;
  if (r >= 50 && !(c > 5'184'000 && (std::rand() & 0x7f) < 32)) {
    if (load >= (fresh ? 1u : 3u)) return;
    if (now - TimeOf(this, kConsensusAttempt) <= (fresh ? 40u : 7u)) return;
    if (now - TimeOf(this, kConsensusAttemptHistory[4]) <= (fresh ? 300u : 30u)) return;
    if (!PickRelaySource(Directory(), "pick_dir_relay", properties)) return;
  } else {
    const AttemptSpread spread = SpreadOf(AuthoritiesOf(Directory()), kConsensusAttempt, now);
    if (spread.oldest == nullptr || spread.smallest <= 10) return;
    if (load >= (r > 399 ? 3u : 2u) || spread.largest <= authoritySpacing) return;
    spread.oldest->Set(Value(kConsensusAttempt), Seconds(now));
    for (uint32_t key : {dirkey::kLocation4, dirkey::kLocation6}) properties.SetById(key, spread.oldest->Get(Value(key)));
    properties.SetById(BH_ID("is_dir_auth"), Value(int32_t{1}));
  }
  Value carried = Seconds(now);
  for (uint32_t key : kConsensusAttemptHistory) carried = Set(Value(key), carried);
  StartDownload(kConsensusDownload, std::move(properties));
}

void DirectoryDownloads::DecideMicrodescriptors() {
  uint32_t running = CountRunning(kMdDownload);
  if (running > 5) return;
  IPropIndex* index = CastTo<IPropIndex>(RelaysOf(Directory()));
  if (index == nullptr) return;
  const uint64_t now = UnixTimeNow();
  uint64_t due = 0;
  const IPropIndex::Index& byTime = index->GetIndex(dirkey::kNextAttemptTime);
  for (auto it = byTime.lower_bound(Value(uint64_t{1})); it != byTime.end() && it->first.ToUInt64Or(0) <= now; ++it) ++due;
  if (due == 0) return;
  const uint64_t want = std::max<uint64_t>(due / 500, due > 600 ? 2 : 1);
  uint32_t budget = due <= 2000 ? 1 : 3;
  while (running < want && budget > 0) {
    ++running;
    --budget;
    PropertyMap properties;
    if (!PickRelaySource(Directory(), "pick_dir_relay_when_ready", properties)) return;
    bool usable = false;
    bool blocked = false;
    for (uint32_t key : {dirkey::kLocation4, dirkey::kLocation6}) {
      const std::string address = properties.GetById(key).CopyString();
      if (address.empty()) continue;
      usable = true;
      if (!mdSources_.insert(address).second) blocked = true;
      for (const auto& child : Data()) {
        IProp* download = CastTo<IProp>(child.Get());
        if (download != nullptr && download->Get(Value(dirkey::kType)).AsUInt32() == kMdDownload &&
            download->Get(Value(kRunningKey)).IsTrue() && download->Get(Value(key)).GetString() == address) {
          blocked = true;
        }
      }
    }
    if (!usable || blocked) continue;
    StartDownload(kMdDownload, std::move(properties));
  }
}

}  // namespace bh
