#include "onion/directory/DirectoryDownloadMicrodescs.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/text/TextCutting.h"
#include "core/app/Application.h"
#include "core/object/IChildList.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "crypto/Digest.h"
#include "crypto/RandomBytes.h"
#include "net/NetError.h"
#include "net/NetworkLoop.h"
#include "net/address/PackedAddress.h"
#include "net/geo/CountryTable.h"
#include "onion/OnionErrors.h"
#include "onion/OnionUsage.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/DirectoryRequest.h"
#include "onion/directory/DownloadShared.h"
#include "onion/directory/PropIndex.h"

namespace bh {

namespace {

using namespace download;

constexpr uint32_t kStandby = 10;
constexpr uint32_t kRequesting = 20;
constexpr uint64_t kLostReplyRetrySeconds = 30;
constexpr size_t kMaxBody = 10'000'000;

const ClassRegistration kMdDownloadRegistration(service::kTor, BH_ID("directory_download_md"),
                                                MakeObject<DirectoryDownloadMicrodescs>);

uint32_t Random32() {
  const std::string bytes = RandomBytes(4);
  uint32_t value = 0;
  std::memcpy(&value, bytes.data(), std::min<size_t>(bytes.size(), 4));
  return value;
}

uint32_t NowMs32() { return static_cast<uint32_t>(MonotonicMilliseconds()); }

}  // namespace

uint64_t DirectoryDownloadMicrodescs::BackOffSeconds(uint32_t failures, uint32_t random) {
  switch (failures) {
    case 0:
    case 1: return 3 + random % 4;
    case 2: return 60 + random % 2;
    case 3: return 300 + random % 4;
    case 4: return 600 + random % 4;
    case 5: return 3600 + random % 8;
    default: return 86400 + random % 20;
  }
}

IObj* DirectoryDownloadMicrodescs::RelayTable() {
  IOwned* list = CastTo<IOwned>(GetOwner().Get());
  IObj* directory = list != nullptr ? list->GetOwner().Get() : nullptr;
  return FindChildByValue(CastTo<IChildList>(directory), Value(dirkey::kEntries), Value(dirkey::kType));
}

Value DirectoryDownloadMicrodescs::Get(const Value& key) {
  const std::string location = ContainerObjectBase::Get(Value(dirkey::kLocation4)).CopyString();
  switch (key.AsUInt32()) {
    case dirkey::kSName: return ContainerObjectBase::Get(Value(dirkey::kLocation4));
    case dirkey::kSStatus: return ContainerObjectBase::Get(Value(kOrderKey));
    case dirkey::kDStatus: {
      if (ContainerObjectBase::Get(Value(kRunningKey)).IsTrue()) {
        return Value(state_ == kStandby ? "Standby" : "Downloading microdescs");
      }
      return download::EndedStatusText(ContainerObjectBase::Get(Value(kErrorKey)), "");
    }
    case dirkey::kDName:
      return Value(ValueList{Value(StringList{CountryCodeOfAddress(location)}), Value("MD " + FormatEndpoint(location))});
    case BH_ID("tt_name"): {
      return Value(download::Tooltip("Microdescriptor update", location));
    }
    default: return ContainerObjectBase::Get(key);
  }
}

uint64_t DirectoryDownloadMicrodescs::NextOrder() { return download::NextOrder(GetOwner().Get()); }

void DirectoryDownloadMicrodescs::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kRunningKey || newValue.IsTrue() == oldValue.IsTrue()) return;
  if (newValue.IsTrue()) {
    Set(Value(kOrderKey), Value(static_cast<unsigned long long>(NextOrder() | kStartedBit)));
    NextBatch();
    return;
  }
  Set(Value(kStopMsKey), Value(NowMs32()));
  Set(Value(kOrderKey), Value(static_cast<unsigned long long>(~NextOrder())));
  state_ = 0;
  wanted_.clear();
  std::function<void()> cancel = std::exchange(step_, nullptr);
  if (cancel) cancel();
}

void DirectoryDownloadMicrodescs::NextBatch() {
  Set(Value(kErrorKey), Value());
  wanted_.clear();
  state_ = kStandby;
  IPropIndex* index = CastTo<IPropIndex>(RelayTable());
  const uint64_t now = UnixTimeNow();
  std::vector<IObj*> due;
  if (index != nullptr) {
    const IPropIndex::Index& byTime = index->GetIndex(dirkey::kNextAttemptTime);
    for (auto it = byTime.lower_bound(Value(uint64_t{1})); it != byTime.end() && wanted_.size() < kBatchMax; ++it) {
      if (it->first.ToUInt64Or(0) > now) break;
      IProp* relay = CastTo<IProp>(it->second);
      if (relay == nullptr) continue;
      due.push_back(it->second);
      wanted_.insert(relay->Get(Value(dirkey::kMdHash)).CopyString());
    }
  }
  InterfacePtr<IObj> self(Identity());
  if (wanted_.size() < kBatchMin) {
    wanted_.clear();
    if (shortSince_ == 0) shortSince_ = NowMs32();
    if (static_cast<uint32_t>(NowMs32() - shortSince_) > kStandbyLimitMs) {
      Set(Value(kRunningKey), Value());
      return;
    }
    const uint64_t delayMs = 3000 + Random32() % 5000;
    step_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + delayMs * 1'000'000, [self, this] {
      step_ = nullptr;
      NextBatch();
    });
    return;
  }
  // A lost reply makes these relays due again half a minute later.
  for (IObj* relay : due) {
    CastTo<IProp>(relay)->Set(Value(dirkey::kNextAttemptTime),
                              Value(static_cast<unsigned long long>(now + kLostReplyRetrySeconds)));
  }
  shortSince_ = NowMs32();
  state_ = kRequesting;
  const uint64_t delayMs = 100 + Random32() % 500;
  step_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + delayMs * 1'000'000, [self, this] {
    step_ = nullptr;
    Connect();
  });
}

void DirectoryDownloadMicrodescs::Connect() {
  const PackedAddress server = ContainerObjectBase::Get(Value(dirkey::kLocation4)).CopyString();
  InterfacePtr<IObj> self(Identity());
  step_ = StartDirectoryRequest(
      server, MicrodescRequestText(server, std::vector<std::string>(wanted_.begin(), wanted_.end())),
      [](uint32_t status) -> NetErrorCode { return status == 200 ? 0 : onionerr::kBadResponse; },
      [self, this](std::string body, NetErrorCode code) {
        step_ = nullptr;
        if (code != 0) {
          Fail(code);
        } else {
          Deliver(body);
        }
      });
}

void DirectoryDownloadMicrodescs::Deliver(std::string_view body) {
  OnionUsageScope usage(12);
  if (body.size() > kMaxBody) {
    Fail(onionerr::kInvalidMessage);
    return;
  }
  IObj* table = RelayTable();
  const size_t before = wanted_.size();
  TextSpan cursor(body);
  const char* start = nullptr;
  while (!cursor.empty()) {
    const char* lineStart = cursor.begin();
    const std::string_view line = TakeLine(cursor).View();
    if (!line.starts_with("onion-key")) continue;
    if (start != nullptr) StoreMicrodescriptor(table, std::string_view(start, static_cast<size_t>(lineStart - start)));
    start = lineStart;
  }
  if (start != nullptr) StoreMicrodescriptor(table, std::string_view(start, static_cast<size_t>(body.data() + body.size() - start)));

  IPropIndex* index = CastTo<IPropIndex>(table);
  const uint64_t now = UnixTimeNow();
  for (const std::string& digest : wanted_) {
    const ObjectList relays = index != nullptr ? index->FindAll(Value(digest), dirkey::kMdHash) : ObjectList();
    if (relays.empty() || !relays.back()) continue;
    IProp* relay = CastTo<IProp>(relays.back().Get());
    const Value count = relay->Get(Value(dirkey::kRetryAttemptCount));
    const uint32_t n = count.IsInteger() ? count.ToUInt32Or(0) : 0;
    relay->Set(Value(dirkey::kNextAttemptTime),
               Value(static_cast<unsigned long long>(now + BackOffSeconds(n, Random32()))));
    relay->Set(Value(dirkey::kRetryAttemptCount), Value(n > 6 ? uint32_t{5} : n + 1));
  }
  const size_t after = wanted_.size();
  if (after >= before / 2 || std::max<size_t>(after + 5, 10) >= before) {
    Set(Value(kRunningKey), Value());
    return;
  }
  NextBatch();
}

void DirectoryDownloadMicrodescs::StoreMicrodescriptor(IObj* table, std::string_view text) {
  const std::string digest = Sha256(text);
  if (wanted_.erase(digest) == 0) return;  // not asked for
  IPropIndex* index = CastTo<IPropIndex>(table);
  IObj* row = index != nullptr ? index->Find(Value(digest), dirkey::kMdHash) : nullptr;
  IProp* relay = CastTo<IProp>(row);
  if (relay == nullptr) return;
  relay->Set(Value(dirkey::kRetryAttemptCount), Value());
  relay->Set(Value(dirkey::kNextAttemptTime), Value());
  relay->Set(Value(dirkey::kMd), Value(std::string(text)));
}

void DirectoryDownloadMicrodescs::Fail(uint32_t code) {
  Set(Value(kErrorKey), Value(static_cast<int32_t>(code)));
  Set(Value(kRunningKey), Value());
}

Value DirectoryDownloadMicrodescs::Handle(const Value&, const Value&) { return Value(ValueType::Absent); }

void DirectoryDownloadMicrodescs::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kRunningKey), Value());
  ContainerObjectBase::Destroy(std::move(properties));
}

}  // namespace bh
