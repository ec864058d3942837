#include "onion/service/IntroPoints.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "base/misc/FastHash64.h"
#include "base/misc/Random.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "crypto/curve25519/X25519.h"
#include "onion/OnionErrors.h"
#include "onion/circuit/CircuitList.h"
#include "onion/circuit/ICircuit.h"
#include "onion/client/ConnectionSiblings.h"
#include "onion/client/HsNtor.h"
#include "onion/directory/OnionDirectory.h"

namespace bh {

namespace {

constexpr uint32_t kIpUseIntroListen = BH_ID("intro_listen");
constexpr uint32_t kIpStartTime = BH_ID("start_time");
constexpr uint32_t kIpMaxAge = BH_ID("max_age");
constexpr uint32_t kIpRetryCount = BH_ID("retry_count");
constexpr uint32_t kIpHsKey = BH_ID("hs_key");
constexpr uint32_t kIpCookie = BH_ID("cookie");
constexpr uint32_t kIpHandshakeReply = BH_ID("handshake_reply");
constexpr uint32_t kIpNtorKeySeed = BH_ID("ntor_key_seed");
constexpr NetErrorCode kIpTimedOut = 10060;
constexpr NetErrorCode kIpReset = 10054;

const ClassRegistration kIntroPointListRegistration(service::kTor, hosttype::kIntroPoints,
                                                    MakeObject<IntroPointList>);
const ClassRegistration kIntroPointRegistration(service::kTor, hosttype::kIntroPoint, MakeObject<IntroPoint>);

void IpFailCircuit(InterfacePtr<ICircuit>& circuit) {
  InterfacePtr<ICircuit> held = std::move(circuit);
  if (IMsg* msg = CastTo<IMsg>(held.Get())) msg->Handle(Value(kFailConnectionMessage), Value(int32_t{0}));
}

}  // namespace

// ---- IntroPointList ----

IntroPointList::~IntroPointList() { CallOnce(pending_); }

PropertyMap IntroPointList::Setup(PropertyMap properties, const ConstructionStack& stack) {
  properties.SetById(hostkey::kTargetCount, Value(int32_t{kTargetCount}));
  return SetupFromProperties(properties, stack);
}

Value IntroPointList::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case hostkey::kSName: return Value(int32_t{1});
    case hostkey::kDName: return Value("Intro Points");
    default: return ObjectImpl::Get(key);
  }
}

void IntroPointList::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() == oldValue.IsTrue()) return;
  if (newValue.IsTrue()) {
    Tick();
  } else {
    StopAll();
  }
}

void IntroPointList::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(hostkey::kRunning), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void IntroPointList::StopAll() {
  CallOnce(pending_);
  newPoints_.Clear();
  for (const auto& child : ObjectList(Data())) HostWrite(child.Get(), hostkey::kRunning, Value());
}

size_t IntroPointList::OnlineCount() {
  size_t online = 0;
  for (const auto& child : Data()) online += HostRead(child.Get(), hostkey::kOnline).IsTrue() ? 1 : 0;
  return online;
}

void IntroPointList::Again(uint32_t delayMs) {
  InterfacePtr<IObj> self(Identity());
  CallOnce(pending_);
  pending_ = PostDelayed(delayMs, [this, self] {
    pending_ = nullptr;
    Tick();
  });
}

void IntroPointList::Tick() {
  if (!ObjectImpl::Get(Value(hostkey::kRunning)).IsTrue()) return;
  const uint64_t nowSeconds = UnixTimeNow();
  const uint32_t nowMs = HostNowMs();
  size_t online = 0, building = 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(Count());) {
    InterfacePtr<IObj> child(GetChild(i));
    IObj* point = child.Get();
    if (HostRead(point, hostkey::kOnline).IsTrue()) {
      const uint64_t start = HostRead(point, kIpStartTime).ToUInt64Or(0);
      if (nowSeconds - start > HostRead(point, kIpMaxAge).ToUInt64Or(0)) {
        HostWrite(point, hostkey::kRunning, Value());  // retired
      } else {
        ++online;
      }
    } else if (HostRead(point, hostkey::kRunning).IsTrue()) {
      ++building;
    } else {
      const uint32_t stopMs = static_cast<uint32_t>(HostRead(point, hostkey::kStopMs).ToUInt64Or(0));
      if (stopMs == 0) {
        HostWrite(point, hostkey::kStopMs, Value(nowMs));
      } else if (nowMs - stopMs > 90'000) {
        RemoveRange(i, 1);
        if (auto* setup = CastTo<ISetup>(point)) setup->Destroy(PropertyMap());
        continue;
      }
    }
    ++i;
  }
  const Value target = ObjectImpl::Get(Value(hostkey::kTargetCount));
  const size_t wanted = target.IsInteger() ? static_cast<size_t>(target.ToUInt64Or(0)) : 0;
  if (online >= wanted || online + building >= wanted || !newPoints_.Allow(30'000, 7, 90'000, 15)) return Again(800);
  auto* directory = CastTo<IOnionDirectory>(OnionServiceChild(BH_ID("directory")));
  if (directory == nullptr) return Again(1200);
  InterfacePtr<IObj> self(Identity());
  pending_ = directory->RequestStableRelay(nullptr, [this, self](const PropertyMap& relay, int32_t code) {
    AddIntroPoint(relay, code);
  });
}

void IntroPointList::AddIntroPoint(const PropertyMap& relay, int32_t error) {
  pending_ = nullptr;
  if (error != 0 || relay.empty()) return Again(1200);
  // A point that has stopped no longer uses its relay (it is only kept until
  // it is removed): the relay may take a new point at once, which a small
  // network with few relays to choose from needs to replace it promptly.
  const Value& id = relay.GetById(hostkey::kIdHash);
  for (const auto& child : Data()) {
    IObj* point = child.Get();
    const bool inUse = HostRead(point, hostkey::kRunning).IsTrue() || HostRead(point, hostkey::kOnline).IsTrue();
    if (inUse && HostRead(point, hostkey::kIdHash) == id) return Again(700);
  }
  PropertyMap properties = relay;
  properties.SetById(hostkey::kEntry, Value(relay));
  InterfacePtr<IObj> point = HostCreate(Identity(), hosttype::kIntroPoint, std::move(properties));
  HostWrite(point.Get(), hostkey::kRunning, Value(int32_t{1}));
  HostWrite(point.Get(), kIpStartTime, Value(static_cast<unsigned long long>(UnixTimeNow())));
  HostWrite(point.Get(), kIpMaxAge, Value(uint32_t{14'400} + Random32() % 14'400));
  Again(300);
}

// ---- IntroPoint ----

IntroPoint::~IntroPoint() {
  CallOnce(pending_);
  CallOnce(timer_);
}

PropertyMap IntroPoint::Setup(PropertyMap properties, const ConstructionStack& stack) {
  const std::string auth = GenerateEd25519SecretScalar();
  const std::string enc = GenerateX25519PrivateKey();
  properties.SetById(hostkey::kAuthPrivKey, Value(auth));
  properties.SetById(hostkey::kAuthPubKey, Value(Ed25519PublicKey(auth)));
  properties.SetById(hostkey::kEncPrivKey, Value(enc));
  properties.SetById(hostkey::kEncPubKey, Value(X25519PublicKey(enc)));
  return SetupFromProperties(properties, stack);
}

IntroPointKeys IntroPoint::Keys() {
  IntroPointKeys keys;
  keys.authSecret = ObjectImpl::Get(Value(hostkey::kAuthPrivKey)).GetString();
  keys.authPublic = ObjectImpl::Get(Value(hostkey::kAuthPubKey)).GetString();
  keys.encSecret = ObjectImpl::Get(Value(hostkey::kEncPrivKey)).GetString();
  keys.encPublic = ObjectImpl::Get(Value(hostkey::kEncPubKey)).GetString();
  return keys;
}

std::string IntroPoint::ServiceKey() {
  return HostRead(HostGrandOwner(Identity()).Get(), hostkey::kPubKey).GetString();
}

Value IntroPoint::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case hostkey::kSName: return ObjectImpl::Get(Value(hostkey::kLocation4));
    case hostkey::kSStatus: return Value(int32_t{ObjectImpl::Get(Value(hostkey::kRunning)).IsTrue() ? 1 : 0});
    case hostkey::kDStatus: {
      const Value error = ObjectImpl::Get(Value(hostkey::kError));
      const NetErrorCode code = error.IsInteger() ? static_cast<NetErrorCode>(error.ToUInt64Or(0)) : 0;
      switch (state_) {
        case kStopped: return Value(code != 0 ? NetErrorText(code) : std::string("stopped"));
        case kBuilding: return Value("Building circuit");
        case kNegotiating: return Value("Negotiating");
        case kOnline: return Value("Online");
        case kRetrying: {
          const uint32_t since = HostNowMs() - static_cast<uint32_t>(ObjectImpl::Get(Value(hostkey::kErrorMs)).ToUInt64Or(0));
          const uint32_t seconds = (kRetryDelayMs - std::min(since, kRetryDelayMs)) / 1000 + 1;
          return Value("Retry in " + std::to_string(seconds) + " (" + NetErrorText(code) + ")");
        }
      }
      return Value("");
    }
    default: return ObjectImpl::Get(key);
  }
}

void IntroPoint::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() == oldValue.IsTrue()) return;
  InterfacePtr<IObj> hold(Identity());
  if (newValue.IsTrue()) {
    Start();
  } else {
    Stop();
  }
}

void IntroPoint::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(hostkey::kRunning), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void IntroPoint::Start() {
  Set(Value(hostkey::kError), Value());
  Set(Value(hostkey::kErrorMs), Value());
  state_ = kBuilding;
  replaySeed_ = Random64();
  auto* circuits = CastTo<ICircuitList>(OnionServiceChild(kCircuitListType));
  if (circuits == nullptr) return Fail(onionerr::kCircuitClosed);
  InterfacePtr<IObj> self(Identity());
  const Value entry = ObjectImpl::Get(Value(hostkey::kEntry));
  pending_ = circuits->RequestCircuit(kIpUseIntroListen, ServiceKey(), 1, entry.GetMap(), nullptr,
                                      [this, self](IObj* circuit, NetErrorCode code) {
                                        SendEstablishIntro(circuit, code);
                                      });
}

void IntroPoint::SendEstablishIntro(IObj* circuit, NetErrorCode error) {
  pending_ = nullptr;
  InterfacePtr<ICircuit> made(CastTo<ICircuit>(circuit));
  if (error == 0 && !made) error = onionerr::kCircuitClosed;
  if (error != 0) return Fail(error);
  circuit_ = made;
  const std::string kh = HostRead(circuit, kIpHsKey).GetString();
  made->SendRelay(0, hsrelay::kEstablishIntro, BuildEstablishIntro(Keys(), kh));
  state_ = kNegotiating;
  InterfacePtr<IObj> self(Identity());
  timer_ = PostDelayed(kEstablishTimeoutMs, [this, self] {
    timer_ = nullptr;
    FailWithRetry(kIpTimedOut);
  });
  pending_ = made->AddStreamHandler(
      0, [this, self](uint32_t command, const std::string& body) { OnIntroCircuitMessage(command, body); },
      [this, self](NetErrorCode code) {
        pending_ = nullptr;
        circuit_ = nullptr;  // closed already
        FailWithRetry(code != 0 ? code : kIpReset);
      });
}

void IntroPoint::OnIntroCircuitMessage(uint32_t command, const std::string& body) {
  // Circuit-level cells on stream 0 (SENDMEs, padding) are the circuit's.
  if (command == 5 /* SENDME */ || command == 10 /* DROP */) return;
  InterfacePtr<IObj> hold(Identity());
  if (state_ == kNegotiating) {
    if (command != hsrelay::kIntroEstablished) return Fail(onionerr::kUnexpectedMessage);
    CallOnce(timer_);
    state_ = kOnline;
    Set(Value(hostkey::kOnlineMs), Value(HostNowMs()));
    Set(Value(hostkey::kOnline), Value(int32_t{1}));
    timer_ = StartCircuitKeepalive(180'000'000'000ull, 30'000'000'000ull, circuit_.Get());
    return;
  }
  if (command == hsrelay::kIntroduce2) return HandleIntroduce2(body);
  Fail(onionerr::kUnexpectedMessage);
}

void IntroPoint::Fail(NetErrorCode code) {
  Set(Value(hostkey::kError), Value(static_cast<int32_t>(code)));
  Set(Value(hostkey::kRunning), Value());
}

void IntroPoint::FailWithRetry(NetErrorCode code) {
  const Value count = ObjectImpl::Get(Value(kIpRetryCount));
  const uint32_t budget = count.IsInteger() ? static_cast<uint32_t>(count.ToUInt64Or(0)) : 0;
  if (budget == 1) return Fail(code);
  const Value onlineMs = ObjectImpl::Get(Value(hostkey::kOnlineMs));
  const bool longOnline = ObjectImpl::Get(Value(hostkey::kOnline)).IsTrue() &&
                          (!onlineMs.IsInteger() || HostNowMs() - static_cast<uint32_t>(onlineMs.ToUInt64Or(0)) > 15'000);
  if (!longOnline && budget == 0) return Fail(code);
  Set(Value(kIpRetryCount), Value(budget == 0 ? 2u : budget - 1));
  state_ = kRetrying;
  CallOnce(pending_);
  CallOnce(timer_);
  IpFailCircuit(circuit_);
  Set(Value(hostkey::kError), Value(static_cast<int32_t>(code)));
  Set(Value(hostkey::kErrorMs), Value(HostNowMs()));
  InterfacePtr<IObj> self(Identity());
  pending_ = PostDelayed(kRetryDelayMs, [this, self] {
    pending_ = nullptr;
    Start();
  });
}

void IntroPoint::Stop() {
  state_ = kStopped;
  Set(Value(hostkey::kOnline), Value());
  CallOnce(pending_);
  CallOnce(timer_);
  IpFailCircuit(circuit_);
}

void IntroPoint::HandleIntroduce2(const std::string& body) {
  // A replay costs one hash, before any public-key work; the set is
  // emptied when it grows past its bound.
  if (!replays_.insert(FastHash64(body, replaySeed_)).second) return;
  if (replays_.size() > kReplayLimit) replays_.clear();
  if (!received_.Allow(5'000, 10, 30'000, 20) || body.size() <= 55) return;
  // The subcredentials of every period the descriptor is posted for.
  InterfacePtr<IObj> list = HostOwner(Identity());
  const std::string identity = ServiceKey();
  std::vector<std::string> subcredentials;
  const Value periods = HostRead(list.Get(), hostkey::kBlindPubKeys);
  for (const Value& blinded : periods.GetList()) {
    subcredentials.push_back(SubcredentialOf(identity, blinded.GetString()));
  }
  const IntroPointKeys keys = Keys();
  std::optional<Introduction> intro = ReadIntroduce2(body, keys, subcredentials);
  if (!intro) return;
  const HsServiceReply reply = ServiceHandshakeReply(intro->clientKey, keys.authPublic, keys.encSecret, keys.encPublic);
  if (reply.ntorKeySeed.empty() || !accepted_.Allow(5'000, 10, 30'000, 20)) return;
  InterfacePtr<IObj> rends = HostChildByProperty(HostOwner(list.Get()).Get(), hostkey::kType, Value(hosttype::kRends));
  if (!rends) return;
  PropertyMap properties = intro->rendezvousRelay;
  properties.SetById(hostkey::kEntry, Value(intro->rendezvousRelay));
  properties.SetById(kIpCookie, Value(intro->cookie));
  properties.SetById(kIpHandshakeReply, Value(reply.HandshakeInfo()));
  properties.SetById(kIpNtorKeySeed, Value(reply.ntorKeySeed));
  InterfacePtr<IObj> rend = HostCreate(rends.Get(), hosttype::kRend, std::move(properties));
  HostWrite(rend.Get(), hostkey::kRunning, Value(int32_t{1}));
}

}  // namespace bh
