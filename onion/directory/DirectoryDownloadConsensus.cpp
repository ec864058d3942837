#include "onion/directory/DirectoryDownloadConsensus.h"

#include <utility>

#include "core/app/Application.h"
#include "core/object/IMsg.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "net/NetError.h"
#include "net/NetworkLoop.h"
#include "net/address/PackedAddress.h"
#include "net/geo/CountryTable.h"
#include "onion/OnionErrors.h"
#include "onion/directory/ConsensusDiff.h"
#include "onion/directory/DirectoryJob.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/DirectoryRequest.h"
#include "onion/directory/DownloadShared.h"

namespace bh {

namespace {

using namespace download;

constexpr uint32_t kCompleteKey = BH_ID("complete");
constexpr uint32_t kDownloadingKey = BH_ID("downloading");
constexpr uint32_t kLastBadDiff = BH_ID("last_bad_cons_diff");
constexpr uint32_t kLastBadDiff2 = BH_ID("last_bad_cons_diff2");
constexpr uint32_t kConsensusHash = BH_ID("consensus_hash");
constexpr uint32_t kActivityBytes = 20'000;
constexpr uint32_t kQuietPeriods = 9;

const ClassRegistration kConsensusDownloadRegistration(service::kTor, BH_ID("directory_download_consensus"),
                                                       MakeObject<DirectoryDownloadConsensus>);

void CallOnce(std::function<void()>& handle) {
  std::function<void()> call = std::exchange(handle, nullptr);
  if (call) call();
}

}  // namespace

IObj* DirectoryDownloadConsensus::Directory() {
  IOwned* list = CastTo<IOwned>(GetOwner().Get());
  return list != nullptr ? list->GetOwner().Get() : nullptr;
}

Value DirectoryDownloadConsensus::Get(const Value& key) {
  const std::string location = ContainerObjectBase::Get(Value(dirkey::kLocation4)).CopyString();
  switch (key.AsUInt32()) {
    case dirkey::kSName: return ContainerObjectBase::Get(Value(dirkey::kLocation4));
    case dirkey::kSStatus: return ContainerObjectBase::Get(Value(kOrderKey));
    case dirkey::kDStatus: {
      if (ContainerObjectBase::Get(Value(kRunningKey)).IsTrue()) return Value("Downloading consensus");
      return download::EndedStatusText(ContainerObjectBase::Get(Value(kErrorKey)), "Complete");
    }
    case dirkey::kDName: {
      std::string name = "Cons " + FormatEndpoint(location);
      if (ContainerObjectBase::Get(Value(BH_ID("is_dir_auth"))).IsTrue()) name += " (a)";
      return Value(ValueList{Value(StringList{CountryCodeOfAddress(location)}), Value(std::move(name))});
    }
    case BH_ID("tt_name"): {
      return Value(download::Tooltip("Consensus update", location));
    }
    default: return ContainerObjectBase::Get(key);
  }
}

uint64_t DirectoryDownloadConsensus::NextOrder() { return download::NextOrder(GetOwner().Get()); }

void DirectoryDownloadConsensus::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kRunningKey || newValue.IsTrue() == oldValue.IsTrue()) return;
  if (!newValue.IsTrue()) {
    Set(Value(kStopMsKey), Value(static_cast<uint32_t>(MonotonicMilliseconds())));
    Set(Value(kOrderKey), Value(static_cast<unsigned long long>(~NextOrder())));
    Stop();
    return;
  }
  Set(Value(kOrderKey), Value(static_cast<unsigned long long>(NextOrder() | kStartedBit)));
  Set(Value(kErrorKey), Value());
  InterfacePtr<IObj> self(Identity());
  activity_ = StartDirectoryJob(kActivityPeriodNs, [self, this](const JobCancel&) { Activity(); });
  step_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + kConnectDelayNs, [self, this] {
    step_ = nullptr;
    Connect();
  });
}

void DirectoryDownloadConsensus::Connect() {
  IObj* directory = Directory();
  IProp* list = CastTo<IProp>(GetOwner().Get());
  const std::string held = directory != nullptr ? CastTo<IProp>(directory)->Get(Value(kConsensusHash)).CopyString() : "";
  const uint32_t lastBad2 = list != nullptr ? list->Get(Value(kLastBadDiff2)).ToUInt32Or(0) : 0;
  const PackedAddress server = ContainerObjectBase::Get(Value(dirkey::kLocation4)).CopyString();
  ConsensusRequest request =
      ConsensusRequestText(server, held, lastBad2, static_cast<uint32_t>(MonotonicMilliseconds()));
  hashSent_ = std::move(request.hashSent);

  InterfacePtr<IObj> self(Identity());
  connectTimeout_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + kConnectTimeoutNs, [self, this] {
    connectTimeout_ = nullptr;
    Set(Value(kErrorKey), Value(static_cast<int32_t>(kConnectTimedOut)));
    Set(Value(kRunningKey), Value());
  });
  DirectoryRequestHooks hooks;
  hooks.connected = [self, this] { CallOnce(connectTimeout_); };
  hooks.bodyBytes = [self, this](size_t bytes) {
    if (received_ == 0) Set(Value(kDownloadingKey), Value(int32_t{1}));
    received_ += static_cast<uint32_t>(bytes);
  };
  step_ = StartDirectoryRequest(
      server, std::move(request.text),
      [self, this](uint32_t status) -> NetErrorCode {
        if (status == 200) return 0;
        if (status != 304) return onionerr::kBadResponse;
        // Unchanged is only good news about the document the request named.
        IProp* dir = CastTo<IProp>(Directory());
        const Value current = dir != nullptr ? dir->Get(Value(kConsensusHash)) : Value();
        if (current.Type() == ValueType::String && current.GetString() == hashSent_ && !hashSent_.empty()) {
          return kUnmodifiedReply;
        }
        return onionerr::kUnmodifiedNotNeeded;
      },
      [self, this](std::string body, NetErrorCode code) {
        step_ = nullptr;
        OnReply(std::move(body), code);
      },
      std::move(hooks));
}

void DirectoryDownloadConsensus::OnReply(std::string body, uint32_t code) {
  if (code == kUnmodifiedReply) {
    Deliver(Value(int32_t{304}));
    return;
  }
  IProp* directory = CastTo<IProp>(Directory());
  const std::string held = directory != nullptr ? directory->Get(Value(kConsensusHash)).CopyString() : "";
  const std::string base = directory != nullptr ? directory->Get(Value(BH_ID("consensus"))).CopyString() : "";
  ConsensusReply reply = ReadConsensusReply(body, code, hashSent_, held, base);
  if (reply.error != 0) {
    Fail(reply.error);
    return;
  }
  Deliver(Value(std::move(reply.text)));
}

void DirectoryDownloadConsensus::Deliver(const Value& document) {
  IMsg* directory = CastTo<IMsg>(Directory());
  const Value answer = directory != nullptr ? directory->Handle(Value(BH_ID("got_consensus")), document) : Value();
  if (answer.IsInteger() && answer.ToInt64Or(0) != 0) {
    Fail(static_cast<uint32_t>(answer.ToInt64Or(0)));
    return;
  }
  Set(Value(kCompleteKey), Value(int32_t{1}));
  Set(Value(kRunningKey), Value(int32_t{0}));
}

void DirectoryDownloadConsensus::Fail(uint32_t code) {
  if (code == onionerr::kBadDiff) {
    if (IProp* list = CastTo<IProp>(GetOwner().Get())) {
      const Value previous = list->Set(Value(kLastBadDiff), Value(static_cast<uint32_t>(MonotonicMilliseconds())));
      list->Set(Value(kLastBadDiff2), previous);
    }
  }
  Set(Value(kErrorKey), Value(static_cast<int32_t>(code)));
  Set(Value(kRunningKey), Value());
}

void DirectoryDownloadConsensus::Activity() {
  if (checkpoint_ + kActivityBytes < received_) {
    checkpoint_ = received_;
    quietPeriods_ = 0;
    Set(Value(kDownloadingKey), Value(int32_t{1}));
    return;
  }
  if (++quietPeriods_ >= kQuietPeriods) Set(Value(kDownloadingKey), Value());
}

void DirectoryDownloadConsensus::Stop() {
  Set(Value(kDownloadingKey), Value());
  Set(Value(kOrderKey), Value(static_cast<unsigned long long>(~NextOrder())));
  CallOnce(step_);
  CallOnce(activity_);
  CallOnce(connectTimeout_);
}

Value DirectoryDownloadConsensus::Handle(const Value&, const Value&) { return Value(ValueType::Absent); }

void DirectoryDownloadConsensus::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kRunningKey), Value());
  ContainerObjectBase::Destroy(std::move(properties));
}

}  // namespace bh
