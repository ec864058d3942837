#include "onion/circuit/OnionCircuit.h"

#include <algorithm>
#include <utility>

#include "base/misc/Random.h"
#include "base/text/BaseEncoding.h"
#include "core/app/Application.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "onion/OnionErrors.h"
#include "onion/OnionUsage.h"
#include "onion/circuit/CircuitHopItem.h"
#include "onion/circuit/RelayRelation.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"
#include "onion/link/Cells.h"
#include "onion/link/IGuardSet.h"

namespace bh {

namespace {

constexpr uint32_t kCircRunningKey = BH_ID("running");
constexpr uint32_t kCircOnlineKey = BH_ID("online");
constexpr uint32_t kCircErrorKey = BH_ID("error");
constexpr uint32_t kCircIdKey = BH_ID("id");
constexpr uint32_t kCircUseKey = BH_ID("use");
constexpr uint32_t kTargetKey = BH_ID("target_pubkey");
constexpr uint32_t kMiddleRelaysKey = BH_ID("middle_relays");
constexpr uint32_t kEndpointKey = BH_ID("endpoint");
constexpr uint32_t kHsKeyKey = BH_ID("hs_key");
constexpr uint32_t kConnectedHsKey = BH_ID("connected_hs_pubkey");
constexpr uint32_t kConnectedExtKey = BH_ID("connected_ext");
constexpr uint32_t kItemStatusKey = BH_ID("status");
constexpr uint32_t kItemSubjectKey = BH_ID("subject");

constexpr uint32_t kUseHsDir = BH_ID("hsdir");
constexpr uint32_t kUseRend = BH_ID("rend");
constexpr uint32_t kUseIntroOut = BH_ID("intro_out");
constexpr uint32_t kUseIntroListen = BH_ID("intro_listen");
constexpr uint32_t kUseRendOut = BH_ID("rend_out");
constexpr uint32_t kUseExt = BH_ID("ext");

// An authenticated SENDME: version 1, then the 20-byte digest it answers.
std::string AuthenticatedSendme(const std::string& digest) {
  std::string body("\x01\x00\x14", 3);
  body += digest;
  body.resize(3 + 20, '\0');
  return body;
}

const ClassRegistration kCircuitRegistration(service::kTor, kCircuitType, MakeObject<OnionCircuit>);

IObj* OnionChildOfType(uint32_t type) {
  IChildList* children = CastTo<IChildList>(GetOnionService().Get());
  if (children == nullptr) return nullptr;
  return FindChildByValue(children, Value(type), Value(dirkey::kType));
}

uint32_t CircuitNowMs() { return static_cast<uint32_t>(MonotonicMilliseconds()); }

}  // namespace

OnionCircuit::OnionCircuit() : handlers_(std::make_shared<Handlers>()) {}

OnionCircuit::~OnionCircuit() {
  CancelTimer();
  CancelPending();
}

void OnionCircuit::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ObjectImpl::Finish(std::move(remaining), stack);
  Set(Value(kCircRunningKey), Value(int32_t{1}));
}

void OnionCircuit::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold = Self();
  Set(Value(kCircRunningKey), Value());
  ObjectImpl::Destroy(std::move(properties));
}

Value OnionCircuit::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case BH_ID("d_status"):
      switch (state_) {
        case kWaitingForGuard: return Value("Waiting for guard");
        case kNegotiatingFirst: return Value("Negotiating first layer");
        case kLookingUpRelay: return Value("Looking up relay");
        case kExtending: return Value("Extending to relay");
        case kOnline: return Value("Online");
        case kStopped: {
          const Value error = ObjectImpl::Get(Value(kCircErrorKey));
          const uint32_t code = error.IsInteger() ? static_cast<uint32_t>(error.ToUInt64Or(0)) : 0;
          return Value(code != 0 ? NetErrorText(code) : std::string("Stopped"));
        }
        default: return Value("");
      }
    case dirkey::kDName: {
      const std::string& target = GetRef(Value(kTargetKey)).GetString();
      const std::string t = Base32Encode(target);
      const auto named = [&](const char* bare, const char* prefix) {
        return Value(target.empty() ? std::string(bare) : std::string(prefix) + t);
      };
      switch (GetRef(Value(kCircUseKey)).AsUInt32()) {
        case kUseHsDir: return named("HSDir", "HSDir ");
        case kUseRend: return named("Rend", "Rend Listen ");
        case kUseIntroOut: return named("Intro Out", "Intro Out ");
        case kUseIntroListen: return named("Intro Listen", "Intro Listen ");
        case kUseRendOut: return named("Rend", "Rend Out ");
        case kUseExt: return Value("External");
        default: return Value("");
      }
    }
    case dirkey::kSName: return Value(int32_t{0});
    default: return ObjectImpl::Get(key);
  }
}

void OnionCircuit::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  const uint32_t id = key.AsUInt32();
  if ((id == kConnectedHsKey || id == kConnectedExtKey) && newValue.IsTrue()) {
    idleLimitMs_ = kConnectedIdleLimitMs;
  } else if (id == kCircRunningKey) {
    if (newValue.IsTrue() && !oldValue.IsTrue()) {
      StartCircuit();
    } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
      Set(Value(kConnectedHsKey), Value());
      Set(Value(kConnectedExtKey), Value());
      StopCircuit();
      Set(Value(kCircOnlineKey), Value());
    }
  }
}

Value OnionCircuit::Handle(const Value& message, const Value& argument) {
  switch (message.AsUInt32()) {
    case BH_ID("push_error"):
      FailCircuit(argument.IsInteger() ? static_cast<NetErrorCode>(argument.ToUInt64Or(0)) : 0, false);
      return Value();
    case BH_ID("abort"):
      if (state_ == kOnline) state_ = kAborted;
      return Value();
    default: return Value(ValueType::Absent);
  }
}

void OnionCircuit::ArmTimer(uint32_t delayMs, std::function<void()> expiry) {
  CancelTimer();
  timerCancel_ =
      GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t{delayMs} * 1'000'000ull, std::move(expiry));
}

void OnionCircuit::CancelTimer() {
  if (auto cancel = std::exchange(timerCancel_, nullptr)) cancel();
}

void OnionCircuit::CancelPending() {
  if (auto cancel = std::exchange(pending_, nullptr)) cancel();
}

void OnionCircuit::StartCircuit() {
  InterfacePtr<IObj> hold = Self();
  Set(Value(kCircErrorKey), Value());
  state_ = kWaitingForGuard;
  auto* guards = CastTo<IGuardSet>(OnionChildOfType(kGuardSetType));
  if (guards == nullptr) {
    FailCircuit(onionerr::kGuardWaitTimedOut, false);
    return;
  }
  // Listening introduction circuits of one service spread over links.
  const uint32_t use = GetRef(Value(kCircUseKey)).AsUInt32();
  const std::string target = GetRef(Value(kTargetKey)).GetString();
  IGuardSet::CircuitFilter filter = [use, target](IObj* other) {
    IProp* properties = CastTo<IProp>(other);
    return use == kUseIntroListen && properties != nullptr &&
           properties->Get(Value(kCircUseKey)).AsUInt32() == kUseIntroListen &&
           properties->Get(Value(kTargetKey)).GetString() == target;
  };
  CancelPending();
  pending_ = guards->RequestLink(GetRef(Value(kEndpointKey)).GetMap(), std::move(filter), [] {},
                                 [self = Self(), this](IObj* link, NetErrorCode code) { OnGuardLinkReady(link, code); });
}

void OnionCircuit::OnGuardLinkReady(IObj* link, NetErrorCode code) {
  OnionUsageScope usage(2);
  pending_ = nullptr;
  if (code != 0 || link == nullptr) {
    FailCircuit(code != 0 ? code : onionerr::kConnectionDropped, false);
    return;
  }
  link_ = InterfacePtr<IObj>(link);
  IChildList* linkChildren = CastTo<IChildList>(link);
  uint32_t id = 0;
  for (int draw = 0; draw < kMaxIdDraws && id == 0; ++draw) {
    const uint32_t candidate = Random32() | 0x80000000u;
    if (FindChildByValue(linkChildren, Value(candidate), Value(kCircIdKey)) == nullptr) id = candidate;
  }
  if (id == 0) {
    FailCircuit(onionerr::kNoMoreIds, false);
    return;
  }
  Set(Value(kCircIdKey), Value(id));
  if (linkChildren != nullptr) linkChildren->PushBack(Self());
  IProp* linkProperties = CastTo<IProp>(link);
  PropertyMap item;
  item.SetById(dirkey::kType, Value(kCircuitGuardType));
  item.SetById(kItemSubjectKey, Value(link));
  for (uint32_t copied : {dirkey::kLocation4, dirkey::kLocation6, dirkey::kFamily})
    item.SetById(copied, linkProperties->Get(Value(copied)));
  InterfacePtr<IObj> guardItem =
      CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(item), ConstructionStack{Self()});
  if (IProp* itemProperties = CastTo<IProp>(guardItem.Get())) itemProperties->Set(Value(kItemStatusKey), Value(int32_t{1}));
  const std::string skin = StartNtorHandshake(linkProperties->Get(Value(dirkey::kIdHash)).GetString(),
                                              linkProperties->Get(Value(dirkey::kPubKey)).GetString());
  if (auto* sender = CastTo<IGuardLink>(link_.Get())) sender->SendCell(id, cell::kCreate2, skin);
  if (!link_) return;  // the send failed the link, and with it the circuit
  ArmTimer(kFirstHopTimeoutMs, [self = Self(), this] {
    timerCancel_ = nullptr;
    if (state_ == kNegotiatingFirst && link_) {
      if (auto* message = CastTo<IMsg>(link_.Get())) message->Handle(Value(BH_ID("check_link")), Value(int32_t{0}));
    }
    FailCircuit(neterr::kTimedOut, false);
  });
  state_ = kNegotiatingFirst;
}

std::string OnionCircuit::StartNtorHandshake(const std::string& id, const std::string& onionKey) {
  OnionUsageScope usage(10);
  ArmTimer(kHandshakeTimeoutMs, [self = Self(), this] {
    timerCancel_ = nullptr;
    FailCircuit(neterr::kTimedOut, false);
  });
  return ntor_.Start(id, onionKey);
}

bool OnionCircuit::CompleteHandshake(const std::string& body) {
  OnionUsageScope usage(11);
  const std::optional<HandshakeReply> reply = ParseCreated2(body);
  if (!reply) return false;
  const std::string id = ntor_.Id();
  const std::string onionKey = ntor_.OnionKey();
  const std::optional<HopKeyMaterial> keys = ntor_.Complete(reply->y, reply->auth);
  if (!keys || !layers_.AddHop(id, onionKey, *keys)) return false;
  Set(Value(kHsKeyKey), Value(keys->kh));
  return true;
}

int OnionCircuit::HopItemDepth() {
  int depth = 0;
  IObj* current = Identity();
  for (IChildList* children = CastTo<IChildList>(current); children != nullptr && children->Count() > 0;
       children = CastTo<IChildList>(current)) {
    current = children->GetChild(0);
    ++depth;
  }
  return depth;
}

IObj* OnionCircuit::DeepestHopItem() {
  IObj* current = Identity();
  for (IChildList* children = CastTo<IChildList>(current); children != nullptr && children->Count() > 0;
       children = CastTo<IChildList>(current))
    current = children->GetChild(0);
  return current;
}

void OnionCircuit::ExtendNext() {
  CancelTimer();
  if (state_ == kLookingUpRelay) state_ = kHopDone;
  if (state_ != kHopDone) return;
  const Value& middle = GetRef(Value(kMiddleRelaysKey));
  const int64_t wanted = middle.IsInteger() ? middle.ToInt64Or(0) + 1 : 1;
  if (HopItemDepth() < wanted) {
    LookUpNextRelay(0);
    return;
  }
  IProp* deepest = CastTo<IProp>(DeepestHopItem());
  const Value type = deepest != nullptr ? deepest->Get(Value(dirkey::kType)) : Value();
  if (!type.IsInteger() || type.ToUInt64Or(0) != kCircuitEndpointType) {
    ExtendTo(GetRef(Value(kEndpointKey)).GetMap(), kCircuitEndpointType);
    return;
  }
  state_ = kOnline;
  Set(Value(kCircOnlineKey), Value(int32_t{1}));
  lastActivityMs_ = CircuitNowMs();
  if (state_ == kOnline) IdleCheck();
}

void OnionCircuit::LookUpNextRelay(int attempt) {
  if (attempt + 1 > kMaxRelayLookUps) {
    FailCircuit(onionerr::kNoRelays, false);
    return;
  }
  state_ = kLookingUpRelay;
  const uint32_t use = GetRef(Value(kCircUseKey)).AsUInt32();
  const bool fast = use != kUseHsDir && use != kUseIntroOut && use != kUseIntroListen;
  auto* directory = CastTo<IOnionDirectory>(OnionChildOfType(dirkey::kDirectory));
  if (directory == nullptr) {
    FailCircuit(onionerr::kNoRelays, false);
    return;
  }
  CancelPending();
  pending_ = directory->RequestRelay(
      fast, [](const std::string&) {},
      [self = Self(), this, n = attempt + 1](const PropertyMap& relay, int32_t code) { OnRelayChosen(relay, code, n); });
}

void OnionCircuit::OnRelayChosen(const PropertyMap& relay, int32_t code, int lookUps) {
  pending_ = nullptr;
  if (code != 0) {
    FailCircuit(static_cast<NetErrorCode>(code), false);
    return;
  }
  if (RelayConflictsWithEndpoint(GetRef(Value(kEndpointKey)).GetMap(), relay)) {
    LookUpNextRelay(lookUps);
    return;
  }
  IObj* current = Identity();
  for (IChildList* children = CastTo<IChildList>(current); children != nullptr && children->Count() > 0;
       children = CastTo<IChildList>(current)) {
    current = children->GetChild(0);
    if (RelayConflictsWithHop(relay, current)) {
      LookUpNextRelay(lookUps);
      return;
    }
  }
  ExtendTo(relay, kCircuitRelayType);
}

void OnionCircuit::ExtendTo(const PropertyMap& relay, uint32_t itemType) {
  PropertyMap item = relay;
  if (!item.Contains(Value(dirkey::kType))) item.SetById(dirkey::kType, Value(itemType));
  InterfacePtr<IObj> parent(DeepestHopItem());
  InterfacePtr<IObj> made =
      CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(item), ConstructionStack{parent});
  if (IProp* itemProperties = CastTo<IProp>(made.Get())) itemProperties->Set(Value(kItemStatusKey), Value(int32_t{1}));
  const std::string skin =
      StartNtorHandshake(relay.GetById(dirkey::kIdHash).GetString(), relay.GetById(dirkey::kPubKey).GetString());
  state_ = kExtending;
  SendRelayCell(0, relay::kExtend2, BuildExtend2Body(relay, skin));
}

void OnionCircuit::ReceiveCell(uint32_t command, const std::string& payload) {
  OnionUsageScope usage(8);
  InterfacePtr<IObj> hold = Self();
  switch (command) {
    case cell::kRelay: {
      if (payload.size() != kCellPayloadSize) return FailCircuit(onionerr::kInvalidMessage, true);
      std::optional<ReceivedRelayCell> relayCell = layers_.Open(payload);
      if (relayCell) HandleRelayCell(*relayCell);
      return;
    }
    case cell::kDestroy:
      if (state_ < kNegotiatingFirst) return FailCircuit(onionerr::kUnexpectedMessage, true);
      LeaveLink();
      return FailCircuit(onionerr::kCircuitClosed, false);
    case cell::kCreated2: {
      if (state_ != kNegotiatingFirst) return FailCircuit(onionerr::kUnexpectedMessage, true);
      if (!CompleteHandshake(payload)) return FailCircuit(onionerr::kInvalidMessage, true);
      IChildList* children = CastTo<IChildList>(Identity());
      if (IProp* guardItem = CastTo<IProp>(children->Count() > 0 ? children->GetChild(0) : nullptr))
        guardItem->Set(Value(kItemStatusKey), Value(int32_t{2}));
      state_ = kLookingUpRelay;
      return ExtendNext();
    }
    default: return;
  }
}

void OnionCircuit::HandleRelayCell(ReceivedRelayCell& cell) {
  OnionUsageScope usage(7);
  const size_t lastLayer = layers_.HasVirtualHop() ? kVirtualHopIndex : layers_.HopCount() - 1;
  switch (cell.command) {
    case relay::kExtended2: {
      if (state_ != kExtending) return FailCircuit(onionerr::kUnexpectedMessage, false);
      const std::optional<HandshakeReply> reply = ParseCreated2(cell.data);
      if (!reply) return FailCircuit(onionerr::kInvalidMessage, false);
      if (layers_.HopCount() == 0 || cell.hop != layers_.HopCount() - 1)
        return FailCircuit(onionerr::kUnexpectedMessage, false);
      if (!CompleteHandshake(cell.data)) return FailCircuit(onionerr::kInvalidMessage, false);
      if (IProp* deepest = CastTo<IProp>(DeepestHopItem())) deepest->Set(Value(kItemStatusKey), Value(int32_t{2}));
      state_ = kHopDone;
      return ExtendNext();
    }
    case relay::kDrop: return;
    case relay::kTruncated: return FailCircuit(onionerr::kCircuitClosed, false);
    default: break;
  }
  if (layers_.HopCount() == 0 || cell.hop != lastLayer) return FailCircuit(onionerr::kUnexpectedMessage, false);
  if (cell.command == relay::kSendme && cell.streamId == 0) {
    sentData_ -= std::min(sentData_, kSendmeIncrement);
  } else if (cell.command == relay::kData) {
    if (++receivedData_ >= kSendmeIncrement) {
      // Relays take only authenticated SENDMEs: they echo the digest of the
      // cell that completed the window increment.
      SendRelayCell(0, relay::kSendme, AuthenticatedSendme(cell.digest));
      receivedData_ -= kSendmeIncrement;
    }
  }
  DeliverRelayCell(cell.streamId, cell.command, cell.data);
}

void OnionCircuit::DeliverRelayCell(uint16_t streamId, uint32_t relayCommand, const std::string& data) {
  std::shared_ptr<Handlers> handlers = handlers_;
  auto next = handlers->streams.lower_bound({streamId, 0});
  if (next != handlers->streams.end() && next->first.first == streamId) {
    while (next != handlers->streams.end() && next->first.first == streamId) {
      const auto key = next->first;
      StreamCellHandler onCell = next->second.onCell;
      onCell(relayCommand, data);
      if (handlers->streams.empty()) break;
      next = handlers->streams.upper_bound(key);
    }
    return;
  }
  for (auto it = handlers->listeners.begin(); it != handlers->listeners.end();) {
    const uint64_t key = it->first;
    RelayCellHandler onCell = it->second.onCell;
    onCell(streamId, relayCommand, data);
    it = handlers->listeners.upper_bound(key);
  }
}

void OnionCircuit::SendRelayCell(uint16_t streamId, uint8_t relayCommand, const std::string& data) {
  if (layers_.HopCount() == 0) return;
  OnionUsageScope usage(6);
  if (relayCommand == relay::kData) ++sentData_;
  std::optional<SealedRelayCell> sealed = layers_.Seal(relayCommand, streamId, data);
  if (!sealed) return;
  auto* link = CastTo<IGuardLink>(link_.Get());
  if (link == nullptr) return;
  InterfacePtr<IObj> hold(link_);
  link->SendCell(GetRef(Value(kCircIdKey)).ToUInt32Or(0), sealed->cellCommand, sealed->payload);
}

ICircuit::Removal OnionCircuit::AddStreamHandler(uint16_t streamId, StreamCellHandler onCell, ClosedHandler onClosed) {
  lastActivityMs_ = CircuitNowMs();
  const std::pair<uint16_t, uint64_t> key{streamId, ++handlers_->serial};
  handlers_->streams.emplace(key, StreamEntry{std::move(onCell), std::move(onClosed)});
  return [weak = std::weak_ptr<Handlers>(handlers_), key] {
    if (auto handlers = weak.lock()) handlers->streams.erase(key);
  };
}

ICircuit::Removal OnionCircuit::AddRelayListener(RelayCellHandler onCell, ClosedHandler onClosed) {
  lastActivityMs_ = CircuitNowMs();
  const uint64_t key = ++handlers_->serial;
  handlers_->listeners.emplace(key, ListenerEntry{std::move(onCell), std::move(onClosed)});
  return [weak = std::weak_ptr<Handlers>(handlers_), key] {
    if (auto handlers = weak.lock()) handlers->listeners.erase(key);
  };
}

void OnionCircuit::SendRelay(uint16_t streamId, uint32_t relayCommand, const std::string& data) {
  if (relayCommand > 0xFF) return;
  SendRelayCell(streamId, static_cast<uint8_t>(relayCommand), data);
}

uint32_t OnionCircuit::SendWindowRoom() { return sentData_ >= kCircuitWindow ? 0 : kCircuitWindow - sentData_; }

void OnionCircuit::AddVirtualHop(const std::string& df, const std::string& db, const std::string& kf,
                                 const std::string& kb) {
  layers_.AddVirtualHop(df, db, kf, kb);
}

uint16_t OnionCircuit::NewStreamId() {
  while (nextStreamId_ == 0) nextStreamId_ = static_cast<uint16_t>(Random32());
  for (uint32_t tries = 0; tries < 65536; ++tries) {
    nextStreamId_ = nextStreamId_ == 0xFFFF ? 1 : static_cast<uint16_t>(nextStreamId_ + 1);
    auto found = handlers_->streams.lower_bound({nextStreamId_, 0});
    if (found == handlers_->streams.end() || found->first.first != nextStreamId_) return nextStreamId_;
  }
  return 0;
}

void OnionCircuit::CloseHandlers(NetErrorCode code) {
  std::shared_ptr<Handlers> handlers = handlers_;
  while (!handlers->streams.empty()) {
    auto last = std::prev(handlers->streams.end());
    ClosedHandler onClosed = std::move(last->second.onClosed);
    handlers->streams.erase(last);
    if (onClosed) onClosed(code);
  }
  while (!handlers->listeners.empty()) {
    auto last = std::prev(handlers->listeners.end());
    ClosedHandler onClosed = std::move(last->second.onClosed);
    handlers->listeners.erase(last);
    if (onClosed) onClosed(code);
  }
}

void OnionCircuit::IdleCheck() {
  CancelTimer();
  const uint32_t now = CircuitNowMs();
  if (HasHandlers()) {
    lastActivityMs_ = now;
  } else if (now - lastActivityMs_ > idleLimitMs_) {
    Set(Value(kCircRunningKey), Value());
    return;
  }
  ArmTimer(kIdleCheckMs, [self = Self(), this] {
    timerCancel_ = nullptr;
    IdleCheck();
  });
}

void OnionCircuit::LinkClosed(NetErrorCode code) {
  link_ = nullptr;
  FailCircuit(code != 0 ? code : neterr::kConnectionReset, false);
}

void OnionCircuit::LeaveLink() {
  InterfacePtr<IObj> link = std::move(link_);
  IChildList* children = CastTo<IChildList>(link.Get());
  if (children == nullptr) return;
  const ObjectList& data = children->Data();
  for (uint32_t i = 0; i < data.size(); ++i) {
    if (data[i].Get() == Identity()) {
      children->RemoveRange(i, 1);
      return;
    }
  }
}

void OnionCircuit::FailCircuit(NetErrorCode code, bool failLink) {
  InterfacePtr<IObj> hold = Self();
  InterfacePtr<IObj> link = link_;
  Set(Value(kConnectedHsKey), Value());
  Set(Value(kConnectedExtKey), Value());
  Set(Value(kCircErrorKey), Value(static_cast<int32_t>(code)));
  CloseHandlers(code);
  Set(Value(kCircRunningKey), Value());
  if (failLink && link) {
    if (IProp* linkProperties = CastTo<IProp>(link.Get()))
      linkProperties->Set(Value(kCircErrorKey), Value(static_cast<int32_t>(code)));
  }
}

void OnionCircuit::StopCircuit() {
  InterfacePtr<IObj> hold = Self();
  CancelTimer();
  Set(Value(kConnectedHsKey), Value());
  Set(Value(kConnectedExtKey), Value());
  CloseHandlers(0);
  if (link_) {
    if (state_ != kAborted) {
      if (auto* link = CastTo<IGuardLink>(link_.Get()))
        link->SendCell(GetRef(Value(kCircIdKey)).ToUInt32Or(0), cell::kDestroy, std::string(1, '\0'));
    }
    LeaveLink();
  }
  state_ = kStopped;
  layers_.ClearHops();
  ntor_.Reset();
  CancelPending();
  IChildList* children = CastTo<IChildList>(Identity());
  for (const InterfacePtr<IObj>& item : children->TakeAll()) {
    if (auto* setup = CastTo<ISetup>(item.Get())) setup->Destroy(PropertyMap());
  }
}

}  // namespace bh
