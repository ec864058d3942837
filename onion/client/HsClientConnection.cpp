#include "onion/client/HsClientConnection.h"

#include <algorithm>
#include <utility>

#include "base/misc/Random.h"
#include "base/text/BaseEncoding.h"
#include "core/app/Application.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "onion/OnionErrors.h"
#include "onion/circuit/CircuitList.h"
#include "onion/circuit/ICircuit.h"
#include "onion/client/ClientCircuitOps.h"
#include "onion/client/ConnectionSiblings.h"
#include "onion/client/HsDescriptorDecoder.h"
#include "onion/client/HsDescriptorFetch.h"
#include "onion/client/HsIntroduction.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"

namespace bh {

namespace {

constexpr uint32_t kHscPubKey = BH_ID("pubkey");
constexpr uint32_t kHscPortKey = BH_ID("port");
constexpr uint32_t kHscOnConnectKey = BH_ID("on_connect");
constexpr uint32_t kHscOnProgressKey = BH_ID("on_progress");
constexpr uint32_t kHscRunningKey = BH_ID("running");
constexpr uint32_t kHscOnlineKey = BH_ID("online");
constexpr uint32_t kHscErrorKey = BH_ID("error");
constexpr uint32_t kHscRetriesKey = BH_ID("circuit_retries");
constexpr uint32_t kHscWaitingKey = BH_ID("waiting_for_other");
constexpr uint32_t kHscBlindKey = BH_ID("blind_pubkey");
constexpr uint32_t kHscConnectedHsKey = BH_ID("connected_hs_pubkey");

const ClassRegistration kHsConnectionRegistration(service::kTor, kHsConnectionType,
                                                  MakeObject<HsClientConnection>);

template <typename T>
void HscShuffle(std::vector<T>& records) {
  std::shuffle(records.begin(), records.end(), SharedRandomEngine());
}

PropertyMap HscTakeFirst(std::vector<PropertyMap>& records) {
  PropertyMap first = std::move(records.front());
  records.erase(records.begin());
  return first;
}

}  // namespace

HsClientConnection::~HsClientConnection() {
  CancelStep();
  CancelWait();
}

const char* HsClientConnection::StatusText(uint32_t status) {
  switch (status) {
    case kWaitingForOther: return "Waiting for other connection in progress";
    case kLookingUpHsDirs: return "Looking up HS dirs";
    case kMakingHsDirCircuit: return "Making HS dir circuit";
    case kConnectingHsDirStream: return "Connecting HS dir stream";
    case kRequestedDescriptor: return "Requested HS descriptors";
    case kLookingUpRendPoint: return "Looking up rend point";
    case kMakingRendCircuit: return "Making rend circuit";
    case kSettingUpRendPoint: return "Setting up rend endpoint";
    case kMakingIntroCircuit: return "Making intro circuit";
    case kRequestingIntro: return "Requesting intro";
    case kWaitingForRend: return "Waiting for rend";
    case kConnectingStream: return "Connecting stream";
    case kOnline: return "Online";
    default: return "";
  }
}

const std::string& HsClientConnection::PublicKey() { return GetRef(Value(kHscPubKey)).GetString(); }

Value HsClientConnection::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case BH_ID("s_status"): return Value(int32_t{GetRef(Value(kHscRunningKey)).IsTrue() ? 1 : 0});
    case dirkey::kSName: return Value("a " + Base32Encode(PublicKey()));
    case dirkey::kDName: {
      const Value& port = GetRef(Value(kHscPortKey));
      const std::string text = port.IsInteger()                    ? std::to_string(port.ToInt64Or(0))
                               : port.Type() == ValueType::String ? port.GetString()
                                                                  : std::string();
      return Value(Base32Encode(PublicKey()) + ":" + text);
    }
    case dirkey::kDStatus: {
      if (status_ != kStopped) return Value(StatusText(status_));
      return Value(StoppedConnectionText(GetRef(Value(kHscErrorKey))));
    }
    default: return ObjectImpl::Get(key);
  }
}

void HsClientConnection::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kHscRunningKey) return;
  if (newValue.IsTrue() && !oldValue.IsTrue()) {
    Start();
  } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
    Stop();
  }
}

Value HsClientConnection::Handle(const Value& message, const Value& argument) {
  if (message.AsUInt32() != kFailConnectionMessage) return Value(ValueType::Absent);
  Fail(argument.IsInteger() ? static_cast<NetErrorCode>(argument.ToUInt64Or(0)) : 0);
  return Value();
}

void HsClientConnection::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ObjectImpl::Finish(std::move(remaining), stack);
  Set(Value(kHscRetriesKey), Value(int32_t{1}));
  Set(Value(kHscRunningKey), Value(int32_t{1}));
}

void HsClientConnection::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold = Self();
  Set(Value(kHscRunningKey), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void HsClientConnection::CancelStep() {
  if (auto cancel = std::exchange(step_, nullptr)) cancel();
}

void HsClientConnection::CancelWait() {
  if (auto cancel = std::exchange(wait_, nullptr)) cancel();
}

void HsClientConnection::Progress(uint32_t value) {
  const Value callable = Get(Value(kHscOnProgressKey));
  if (const ValueFunction& function = callable.GetFunction()) function(Value(value));
}

void HsClientConnection::CallOnConnect(Value result) {
  const Value callable = Set(Value(kHscOnConnectKey), Value());
  if (const ValueFunction& function = callable.GetFunction()) function(std::move(result));
}

std::function<void()> HsClientConnection::Later(uint32_t delayMs, std::function<void()> step) {
  return GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t{delayMs} * 1'000'000ull,
                                              [self = Self(), step = std::move(step)] { step(); });
}

void HsClientConnection::Start() {
  status_ = kWaitingForOther;
  Set(Value(kHscErrorKey), Value());
  Set(Value(kHscWaitingKey), Value());
  const std::string pubkey = PublicKey();

  // A rendezvous circuit already joined to the service.
  if (auto* circuits = CastTo<IChildList>(OnionServiceChild(kCircuitListType))) {
    for (int32_t i = 0; i < circuits->Count(); ++i) {
      IObj* circuit = circuits->GetChild(static_cast<uint32_t>(i));
      IProp* properties = CastTo<IProp>(circuit);
      // A stopped circuit stays listed for a few seconds; it carries nothing.
      if (properties == nullptr || properties->Get(Value(kHscConnectedHsKey)).GetString() != pubkey ||
          !properties->Get(Value(kHscRunningKey)).IsTrue())
        continue;
      if (auto* usable = CastTo<ICircuit>(circuit)) return ConnectStream(InterfacePtr<ICircuit>(usable));
    }
  }
  // Another connection on its way to the same service.
  const bool another = !MatchingSiblings(Identity(), [&](IProp& other) {
                          return other.Get(Value(kHscPubKey)).GetString() == pubkey &&
                                 !other.Get(Value(kHscOnlineKey)).IsTrue() &&
                                 other.Get(Value(kHscRunningKey)).IsTrue() && !other.Get(Value(kHscWaitingKey)).IsTrue();
                        }).empty();
  if (another) {
    Set(Value(kHscWaitingKey), Value(int32_t{1}));
    step_ = Later(kRecheckMs, [this] {
      step_ = nullptr;
      Start();
    });
    return;
  }

  status_ = kLookingUpHsDirs;
  Progress(10);
  auto* directory = CastTo<IOnionDirectory>(OnionServiceChild(dirkey::kDirectory));
  if (directory == nullptr) return Fail(onionerr::kNotInHsDir);
  step_ = directory->RequestFetchHsDirs(
      pubkey, [this](uint32_t level) { Progress(level <= 49 ? 12 : 16); },
      [self = Self(), this](const Value& lists, const std::string& blindedKey, const Value&) {
        step_ = nullptr;
        OnHsDirsFound(lists, blindedKey);
      });
}

void HsClientConnection::OnHsDirsFound(const Value& lists, const std::string& blindedKey) {
  const ValueList& replicas = lists.GetList();
  if (replicas.empty()) return Fail(onionerr::kNotInHsDir);
  Records candidates;
  for (const Value& replica : replicas)
    for (const Value& relay : replica.GetList()) candidates.push_back(relay.GetMap());
  RequestDescriptorCircuit(std::move(candidates), blindedKey);
}

void HsClientConnection::RequestDescriptorCircuit(Records candidates, std::string blindedKey) {
  status_ = kMakingHsDirCircuit;
  Set(Value(kHscBlindKey), Value(blindedKey));
  if (candidates.empty()) return Fail(onionerr::kNotInHsDir);
  HscShuffle(candidates);
  PropertyMap hsdir = HscTakeFirst(candidates);
  Progress(20);
  auto* circuits = CastTo<ICircuitList>(OnionServiceChild(kCircuitListType));
  if (circuits == nullptr) return Fail(onionerr::kNotInHsDir);
  step_ = circuits->RequestCircuit(
      BH_ID("hsdir"), PublicKey(), 1, hsdir, nullptr,
      [self = Self(), this, rest = std::move(candidates), blindedKey](IObj* circuit, NetErrorCode code) {
        step_ = nullptr;
        OnDescriptorCircuit(circuit, code, rest, blindedKey);
      });
}

void HsClientConnection::OnDescriptorCircuit(IObj* circuit, NetErrorCode code, Records rest, std::string blindedKey) {
  auto* usable = CastTo<ICircuit>(circuit);
  if (code != 0 || usable == nullptr) return RequestDescriptorCircuit(std::move(rest), std::move(blindedKey));
  status_ = kConnectingHsDirStream;
  step_ = OpenDirStream(InterfacePtr<ICircuit>(usable), [self = Self(), this, rest, blindedKey](
                                                            InterfacePtr<IStrmSocket> stream, NetErrorCode opened) {
    step_ = nullptr;
    if (opened != 0 || !stream) return RequestDescriptorCircuit(rest, blindedKey);
    status_ = kRequestedDescriptor;
    step_ = RequestDescriptor(stream, blindedKey, [self, this, rest, blindedKey](std::string body, NetErrorCode got) {
      step_ = nullptr;
      OnDescriptor(std::move(body), got, rest, blindedKey);
    });
  });
}

void HsClientConnection::OnDescriptor(std::string body, NetErrorCode code, Records rest, std::string blindedKey) {
  if (code != 0) return RequestDescriptorCircuit(std::move(rest), std::move(blindedKey));
  HsDescriptorResult decoded = HsDescriptorDecoder(static_cast<IProp*>(this), body);
  if (!decoded.ok) return RequestDescriptorCircuit(std::move(rest), std::move(blindedKey));
  LookUpRendezvousPoint(std::move(decoded.records), kRendezvousAttempts);
}

void HsClientConnection::LookUpRendezvousPoint(Records points, int attempts) {
  status_ = kLookingUpRendPoint;
  if (points.empty()) return Fail(onionerr::kNotInHsDir);
  Progress(30);
  auto* directory = CastTo<IOnionDirectory>(OnionServiceChild(dirkey::kDirectory));
  if (directory == nullptr) return Fail(onionerr::kNoRelays);
  step_ = directory->RequestStableRelay(
      nullptr, [self = Self(), this, points, attempts](const PropertyMap& relay, int32_t code) {
        step_ = nullptr;
        if (code != 0) return Fail(static_cast<NetErrorCode>(code));
        status_ = kMakingRendCircuit;
        auto* circuits = CastTo<ICircuitList>(OnionServiceChild(kCircuitListType));
        if (circuits == nullptr) return Fail(onionerr::kNoRelays);
        step_ = circuits->RequestCircuit(BH_ID("rend"), PublicKey(), 1, relay, nullptr,
                                         [self, this, points, attempts, relay](IObj* circuit, NetErrorCode built) {
                                           step_ = nullptr;
                                           OnRendezvousCircuit(circuit, built, points, attempts, relay);
                                         });
      });
}

void HsClientConnection::OnRendezvousCircuit(IObj* circuit, NetErrorCode code, Records points, int attempts,
                                             PropertyMap relay) {
  auto* usable = CastTo<ICircuit>(circuit);
  if (code != 0 || usable == nullptr) {
    if (attempts > 0) return LookUpRendezvousPoint(std::move(points), attempts - 1);
    return Fail(code != 0 ? code : onionerr::kCircuitClosed);
  }
  status_ = kSettingUpRendPoint;
  InterfacePtr<ICircuit> rend(usable);
  step_ = EstablishRendezvous(rend, [self = Self(), this, rend, points, attempts, relay](const std::string& cookie,
                                                                                        NetErrorCode established) {
    step_ = nullptr;
    if (established != 0) {
      if (attempts > 0) return LookUpRendezvousPoint(points, attempts - 1);
      return Fail(established);
    }
    status_ = kMakingIntroCircuit;
    Progress(40);
    rendCircuit_ = rend;
    wait_ = AwaitRendezvous2(rend, [self, this](const std::string& serverKey, const std::string& auth,
                                                NetErrorCode got) { CompleteRendezvous(serverKey, auth, got); });
    RequestIntroCircuit(points, relay, cookie);
  });
}

void HsClientConnection::RequestIntroCircuit(Records points, PropertyMap relay, std::string cookie) {
  if (points.empty()) return Fail(onionerr::kNotInHsDir);
  HscShuffle(points);
  PropertyMap point = HscTakeFirst(points);
  auto* circuits = CastTo<ICircuitList>(OnionServiceChild(kCircuitListType));
  if (circuits == nullptr) return Fail(onionerr::kNotInHsDir);
  step_ = circuits->RequestCircuit(
      BH_ID("intro_out"), PublicKey(), 1, point, nullptr,
      [self = Self(), this, point, rest = std::move(points), relay, cookie](IObj* circuit, NetErrorCode code) {
        step_ = nullptr;
        StartIntroduction(circuit, code, point, rest, relay, cookie);
      });
}

void HsClientConnection::StartIntroduction(IObj* circuit, NetErrorCode code, PropertyMap point, Records rest,
                                           PropertyMap relay, std::string cookie) {
  auto* usable = CastTo<ICircuit>(circuit);
  if (code != 0 || usable == nullptr) return RequestIntroCircuit(std::move(rest), std::move(relay), std::move(cookie));
  status_ = kRequestingIntro;
  const std::string subcredential = SubcredentialOf(PublicKey(), GetRef(Value(kHscBlindKey)).GetString());
  const std::string authKey = point.GetById(BH_ID("authkey")).GetString();
  const std::string bigB = point.GetById(BH_ID("intro_pubkey")).GetString();
  step_ = SendIntroduce1(
      InterfacePtr<ICircuit>(usable), subcredential, authKey, bigB, cookie, relay,
      [this, authKey, bigB](const std::string& bigX, const std::string& x) {
        handshake_ = HsClientHandshake{bigX, x, authKey, bigB};
      },
      [self = Self(), this, rest, relay, cookie](NetErrorCode introduced) {
        step_ = nullptr;
        OnIntroduced(introduced, rest, relay, cookie);
      });
}

void HsClientConnection::OnIntroduced(NetErrorCode code, Records rest, PropertyMap relay, std::string cookie) {
  if (code != 0) return RequestIntroCircuit(std::move(rest), std::move(relay), std::move(cookie));
  status_ = kWaitingForRend;
  step_ = Later(kRendezvousTimeoutMs, [this, rest] {
    step_ = nullptr;
    OnRendezvousTimeout(rest);
  });
}

void HsClientConnection::OnRendezvousTimeout(Records untried) {
  CancelWait();
  rendCircuit_ = nullptr;
  if (untried.empty()) return Fail(neterr::kTimedOut);
  HscShuffle(untried);
  if (untried.size() > 2) untried.resize(2);
  LookUpRendezvousPoint(std::move(untried), kRendezvousAttempts);
}

void HsClientConnection::CompleteRendezvous(const std::string& serverKey, const std::string& auth,
                                            NetErrorCode code) {
  wait_ = nullptr;
  CancelStep();
  InterfacePtr<ICircuit> rend = std::move(rendCircuit_);
  if (code != 0) return Fail(code);
  if (!handshake_.Pending() || !rend) return Fail(onionerr::kUnexpectedMessage);
  const std::optional<std::string> seed = ClientHandshakeCheck(handshake_, serverKey, auth);
  handshake_ = HsClientHandshake{};
  if (!seed) return Fail(onionerr::kUnexpectedMessage);
  const HsHopKeys keys = ExpandHopKeys(*seed);
  rend->AddVirtualHop(keys.df, keys.db, keys.kf, keys.kb);
  if (IProp* properties = CastTo<IProp>(rend.Get())) properties->Set(Value(kHscConnectedHsKey), Value(PublicKey()));
  ConnectStream(std::move(rend));
}

void HsClientConnection::ConnectStream(InterfacePtr<ICircuit> circuit) {
  status_ = kConnectingStream;
  Set(Value(kHscRetriesKey), Value());
  Progress(50);
  const Value& port = GetRef(Value(kHscPortKey));
  const uint32_t number = port.IsInteger() ? static_cast<uint32_t>(port.ToUInt64Or(0)) : 0;
  wait_ = OpenOnionStream(std::move(circuit), PublicKey(), number,
                          [self = Self(), this](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
                            wait_ = nullptr;
                            OnStreamOpen(std::move(stream), code);
                          });
}

void HsClientConnection::OnStreamOpen(InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
  if (code != 0 || !stream) return Fail(code != 0 ? code : neterr::kConnectionReset);
  if (IProp* properties = CastTo<IProp>(stream.Get())) {
    InterfacePtr<IProp> connection(static_cast<IProp*>(this));
    properties->Set(Value(BH_ID("onclosed")),
                    ToValueHandler([connection] { connection->Set(Value(kHscRunningKey), Value()); }));
  }
  status_ = kOnline;
  Set(Value(kHscOnlineKey), Value(int32_t{1}));
  CallOnConnect(Value(static_cast<IObj*>(CastTo<IObj>(stream.Get()))));
}

void HsClientConnection::Fail(NetErrorCode code) {
  InterfacePtr<IObj> hold = Self();
  if (GetRef(Value(kHscRetriesKey)).IsTrue()) {
    Set(Value(kHscRetriesKey), Value(int32_t(GetRef(Value(kHscRetriesKey)).ToInt64Or(1) - 1)));
    Set(Value(kHscOnlineKey), Value());
    status_ = kStopped;
    Set(Value(kHscWaitingKey), Value());
    CancelStep();
    CancelWait();
    rendCircuit_ = nullptr;
    return Start();
  }
  CallOnConnect(Value(int32_t(code)));
  if (!GetRef(Value(kHscOnlineKey)).IsTrue() && !GetRef(Value(kHscWaitingKey)).IsTrue()) {
    // The connections waiting for this one hear its failure.
    const std::string& pubkey = PublicKey();
    FailConnections(MatchingSiblings(Identity(),
                                     [&](IProp& other) {
                                       return other.Get(Value(kHscPubKey)).GetString() == pubkey &&
                                              !other.Get(Value(kHscOnlineKey)).IsTrue() &&
                                              other.Get(Value(kHscRunningKey)).IsTrue() &&
                                              other.Get(Value(kHscWaitingKey)).IsTrue();
                                     }),
                    code);
  }
  Set(Value(kHscErrorKey), Value(int32_t(code)));
  Set(Value(kHscRunningKey), Value());
}

void HsClientConnection::Stop() {
  InterfacePtr<IObj> hold = Self();
  Set(Value(kHscOnlineKey), Value());
  status_ = kStopped;
  Set(Value(kHscWaitingKey), Value());
  CancelStep();
  CancelWait();
  rendCircuit_ = nullptr;
  handshake_ = HsClientHandshake{};
  Set(Value(kHscOnProgressKey), Value());
  CallOnConnect(Value(int32_t(neterr::kConnectionReset)));
}

}  // namespace bh
