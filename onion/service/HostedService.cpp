#include "onion/service/HostedService.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/text/BaseEncoding.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/object/DefaultFaces.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "crypto/Digest.h"
#include "net/NetworkLoop.h"
#include "net/http/client/HttpClientPaths.h"
#include "net/http/client/ResponseHead.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/IStrmSocket.h"
#include "onion/OnionErrors.h"
#include "onion/circuit/CircuitList.h"
#include "onion/circuit/ICircuit.h"
#include "onion/client/ClientCircuitOps.h"
#include "onion/client/ConnectionSiblings.h"
#include "onion/client/HsNtor.h"
#include "onion/client/OnionAddress.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"
#include "onion/link/Cells.h"

namespace bh {

namespace {

constexpr uint32_t kHsRunningKey = BH_ID("running");
constexpr uint32_t kHsPrivKey = BH_ID("privkey");
constexpr uint32_t kHsPubKey = BH_ID("pubkey");
constexpr uint32_t kHsStatusKey = BH_ID("status");
constexpr uint32_t kHsOnlineKey = BH_ID("online");
constexpr uint32_t kHsPortKey = BH_ID("port");
constexpr uint32_t kHsOnConnectKey = BH_ID("on_connect");
constexpr uint32_t kHsOnProgressKey = BH_ID("on_progress");
constexpr uint32_t kHostUseIntroListen = BH_ID("intro_listen");
constexpr uint32_t kHostUseRendOut = BH_ID("rend_out");
constexpr uint32_t kHostUseHsDir = BH_ID("hsdir");
constexpr uint8_t kEndReasonMisc = 1;
constexpr uint8_t kEndReasonRefused = 2;
constexpr uint32_t kHsUploadTimeoutSeconds = 60;

const ClassRegistration kHostedServiceListRegistration(service::kTor, kHostedServiceListType,
                                                       MakeObject<HostedServiceList>);
const ClassRegistration kHostedServiceRegistration(service::kTor, kHostedServiceType, MakeObject<HostedService>);

uint64_t HsNowMs() { return MonotonicNanoseconds() / 1'000'000ull; }

std::function<void()> HsAfter(uint32_t delayMs, std::function<void()> task) {
  return GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t{delayMs} * 1'000'000ull,
                                              std::move(task));
}

void HsCancel(std::function<void()>& slot) {
  if (auto cancel = std::exchange(slot, nullptr)) cancel();
}

std::string HsLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// What a site listens on: the service hands it each stream of its port.
class ServicePortListener : public ObjectImpl<ObjectImplRoot, IListeningSocket, EmptyProperties> {
 public:
  static ServicePortListener* Create(HostedService* service, uint32_t port, InterfacePtr<IListeningSocket>& hold) {
    auto* made = new RefCounted<ServicePortListener>();
    hold = InterfacePtr<IListeningSocket>(static_cast<IListeningSocket*>(made));
    made->service_ = service;
    made->port_ = port;
    return made;
  }
  void* Cast(InterfaceId id) override {
    if (id == ISocket::kId || id == IListeningSocket::kId) return static_cast<ISocket*>(static_cast<IListeningSocket*>(this));
    if (id == IObj::kId) return static_cast<IObj*>(Identity());
    return ObjectImpl::Cast(id);
  }
  PackedAddress GetLocalAddress() override { return {}; }
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override { user_ = CastTo<IListeningSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override {
    InterfacePtr<IObj> hold(Identity());
    user_ = nullptr;
    if (HostedService* service = std::exchange(service_, nullptr)) service->RemovePort(port_, this);
  }
  void SetListenerTag(uint32_t) override {}
  void SetAcceptFilter(AcceptFilter) override {}

  IListeningSocketUser* User() const { return user_; }
  void Detach() { service_ = nullptr; }

 protected:
  ServicePortListener() = default;
  ~ServicePortListener() override = default;

 private:
  HostedService* service_ = nullptr;
  IListeningSocketUser* user_ = nullptr;
  uint32_t port_ = 0;
};

struct HostedService::IntroPoint {
  IntroPointKeys keys = MakeIntroPointKeys();
  PropertyMap relay;
  std::string idhash;
  InterfacePtr<ICircuit> circuit;
  bool online = false;
  bool dead = false;
  std::function<void()> pending;
  std::function<void()> timer;
  std::function<void()> registration;
  void Stop() {
    dead = true;
    online = false;
    HsCancel(pending);
    HsCancel(timer);
    HsCancel(registration);
    if (IMsg* msg = CastTo<IMsg>(circuit.Get())) msg->Handle(Value(kFailConnectionMessage), Value(int32_t{0}));
    circuit = nullptr;
  }
};

struct HostedService::Upload {
  uint64_t period = 0;
  uint64_t lengthMinutes = 0;
  uint64_t offsetSeconds = 0;
  std::string blindPublic;
  std::string blindSecret;
  PropertyMap hsdir;
  uint64_t publishedSerial = 0;
  uint64_t publishedMs = 0;
  uint64_t retryAtMs = 0;
  bool busy = false;
  bool seen = false;
  std::function<void()> pending;
  InterfacePtr<IObj> circuit;
  ~Upload() {
    HsCancel(pending);
    if (IMsg* msg = CastTo<IMsg>(circuit.Get())) msg->Handle(Value(kFailConnectionMessage), Value(int32_t{0}));
  }
};

struct HostedService::Rendezvous {
  Introduction intro;
  IntroPointKeys keys;
  InterfacePtr<ICircuit> circuit;
  std::function<void()> pending;
  std::function<void()> listener;
  bool ended = false;
  void Stop() {
    ended = true;
    HsCancel(pending);
    HsCancel(listener);
    if (IMsg* msg = CastTo<IMsg>(circuit.Get())) msg->Handle(Value(kFailConnectionMessage), Value(int32_t{0}));
    circuit = nullptr;
  }
};

struct HostedService::Port {
  uint32_t number = 0;
  Value onConnect;
  Value onProgress;
  InterfacePtr<IListeningSocket> socket;
  ServicePortListener* listener = nullptr;  // kept alive by `socket`
  bool connected = false;
};

// ---- HostedServiceList ----

Value HostedServiceList::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case BH_ID("name"): return Value(kHostedServiceListType);
    case dirkey::kDName: return Value("Services");
    case dirkey::kSName: return Value(int32_t{2});
    default: return ObjectImpl::Get(key);
  }
}

void HostedServiceList::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kHsRunningKey || newValue.IsTrue() || !oldValue.IsTrue()) return;
  // The onion client stopped: every hosted service ends with it.
  for (const auto& child : TakeAll()) {
    if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
}

void HostedServiceList::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  for (const auto& child : TakeAll()) {
    if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
  }
  ObjectImpl::Destroy(std::move(properties));
}

// ---- HostedService ----

HostedService::~HostedService() { Stop(); }

std::string HostedService::PublicKey() { return ObjectImpl::Get(Value(kHsPubKey)).GetString(); }
std::string HostedService::SecretKey() { return ObjectImpl::Get(Value(kHsPrivKey)).GetString(); }

Value HostedService::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case dirkey::kSName: return Value(PublicKey());
    case dirkey::kDName: return Value(HsLower(Base32Encode(PublicKey())));
    default: return ObjectImpl::Get(key);
  }
}

void HostedService::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() == kHsStatusKey) return ReportPorts();
  if (key.AsUInt32() != kHsRunningKey) return;
  if (newValue.IsTrue() && !oldValue.IsTrue()) {
    Start();
  } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
    Set(Value(kHsOnlineKey), Value());
    Stop();
  }
}

Value HostedService::Handle(const Value& message, const Value& argument) {
  if (message.AsUInt32() == kAddClientMessage) return AddClient(argument);
  return Value(ValueType::Absent);
}

void HostedService::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kHsRunningKey), Value());
  Stop();
  for (auto& [number, port] : ports_) {
    if (port->listener) port->listener->Detach();
  }
  ports_.clear();
  ObjectImpl::Destroy(std::move(properties));
}

void HostedService::Start() {
  running_ = true;
  startMs_ = lastPortMs_ = HsNowMs();
  SetStatus(kLookingUpHsDirs);
  Tick();
}

void HostedService::Stop() {
  running_ = false;
  HsCancel(tick_);
  HsCancel(pick_);
  HsCancel(periodsPending_);
  for (auto& point : intros_) point->Stop();
  intros_.clear();
  uploads_.clear();
  for (auto& rend : rends_) rend->Stop();
  rends_.clear();
}

void HostedService::Arm() {
  HsCancel(tick_);
  tick_ = HsAfter(kTickMs, [this] {
    tick_ = nullptr;
    InterfacePtr<IObj> hold(Identity());
    Tick();
  });
}

void HostedService::SetStatus(uint32_t status) {
  Set(Value(kHsStatusKey), Value(status));
}

size_t HostedService::OnlineIntroPoints() const {
  return static_cast<size_t>(std::count_if(intros_.begin(), intros_.end(), [](const auto& p) { return p->online; }));
}

void HostedService::Tick() {
  if (!running_) return;
  const uint64_t now = HsNowMs();
  // A service that no site uses any more goes away.
  if (!ports_.empty()) lastPortMs_ = now;
  const uint64_t idle = now - startMs_ < kStartGraceMs ? kIdleStartMs : kIdleMs;
  if (now - lastPortMs_ > idle) {
    InterfacePtr<IObj> hold(Identity());
    DestroyObject(Identity());
    return;
  }
  MaintainIntroPoints(now);
  RefreshPeriods(now);
  MaintainUploads(now);
  rends_.erase(std::remove_if(rends_.begin(), rends_.end(), [](const auto& r) { return r->ended; }), rends_.end());
  Arm();
}

// ---- introduction points ----

void HostedService::MaintainIntroPoints(uint64_t nowMs) {
  intros_.erase(std::remove_if(intros_.begin(), intros_.end(), [](const auto& p) { return p->dead; }), intros_.end());
  introStarts_.erase(std::remove_if(introStarts_.begin(), introStarts_.end(),
                                    [nowMs](uint64_t at) { return nowMs - at > 30'000; }),
                     introStarts_.end());
  if (intros_.size() >= kIntroPointCount || pick_ || introStarts_.size() >= kMaxNewIntrosPer30s) return;
  auto* directory = CastTo<IOnionDirectory>(OnionServiceChild(dirkey::kDirectory));
  if (directory == nullptr) return;
  pick_ = directory->RequestStableRelay(nullptr, [this](const PropertyMap& relay, int32_t code) {
    pick_ = nullptr;
    if (code != 0 || relay.empty()) return;
    const std::string idhash = relay.GetById(dirkey::kIdHash).GetString();
    for (const auto& point : intros_) {
      if (point->idhash == idhash) return;  // already one of ours; the next pass picks again
    }
    StartIntroPoint(relay);
  });
}

void HostedService::StartIntroPoint(const PropertyMap& relay) {
  auto* circuits = CastTo<ICircuitList>(OnionServiceChild(kCircuitListType));
  if (circuits == nullptr) return;
  auto point = std::make_shared<IntroPoint>();
  point->relay = relay;
  point->idhash = relay.GetById(dirkey::kIdHash).GetString();
  intros_.push_back(point);
  introStarts_.push_back(HsNowMs());
  std::weak_ptr<IntroPoint> weak = point;
  point->pending = circuits->RequestCircuit(kHostUseIntroListen, PublicKey(), 1, relay, nullptr,
                                            [this, weak](IObj* circuit, NetErrorCode code) {
                                              if (auto p = weak.lock()) OnIntroCircuit(p, circuit, code);
                                            });
}

void HostedService::OnIntroCircuit(const std::shared_ptr<IntroPoint>& point, IObj* circuit, NetErrorCode code) {
  point->pending = nullptr;
  InterfacePtr<ICircuit> made(CastTo<ICircuit>(circuit));
  IProp* properties = CastTo<IProp>(circuit);
  const std::string kh = properties != nullptr ? properties->Get(Value(BH_ID("hs_key"))).GetString() : std::string();
  if (code != 0 || !made || kh.empty()) return DropIntroPoint(point);
  point->circuit = made;
  const std::string body = BuildEstablishIntro(point->keys, kh);
  std::weak_ptr<IntroPoint> weak = point;
  point->registration = made->AddStreamHandler(
      0,
      [this, weak](uint32_t command, const std::string& data) {
        if (auto p = weak.lock()) OnIntroCell(p, command, data);
      },
      [this, weak](NetErrorCode) {
        if (auto p = weak.lock()) {
          p->registration = nullptr;
          DropIntroPoint(p);
        }
      });
  point->timer = HsAfter(kIntroEstablishTimeoutMs, [this, weak] {
    if (auto p = weak.lock()) {
      p->timer = nullptr;
      DropIntroPoint(p);
    }
  });
  made->SendRelay(0, hsrelay::kEstablishIntro, body);
}

void HostedService::OnIntroCell(const std::shared_ptr<IntroPoint>& point, uint32_t command, const std::string& body) {
  if (command == hsrelay::kIntroEstablished && !point->online) {
    HsCancel(point->timer);
    point->online = true;
    ++introSerial_;
    introChangeMs_ = HsNowMs();
    return;
  }
  if (command == hsrelay::kIntroduce2) {
    if (point->online) return OnIntroduce2(point, body);
    return DropIntroPoint(point);  // an introduction before the point is up
  }
  // Anything else on stream 0 (circuit SENDMEs, padding) is not ours.
}

void HostedService::DropIntroPoint(const std::shared_ptr<IntroPoint>& point) {
  if (point->online) {
    ++introSerial_;
    introChangeMs_ = HsNowMs();
  }
  point->Stop();
}

// ---- descriptors ----

void HostedService::RefreshPeriods(uint64_t nowMs) {
  if (periodsPending_ || (lastPeriodsMs_ != 0 && nowMs - lastPeriodsMs_ < kPeriodsRefreshMs)) return;
  auto* directory = CastTo<IOnionDirectory>(OnionServiceChild(dirkey::kDirectory));
  if (directory == nullptr) return;
  periodsPending_ = directory->RequestUploadHsDirs(
      PublicKey(), SecretKey(),
      [this](uint32_t level) {
        if (uploads_.empty()) SetStatus(level < 20 ? kWaitingForConsensus : kLookingUpHsDirs);
      },
      [this](const Value& periods, const Value&) {
        periodsPending_ = nullptr;
        lastPeriodsMs_ = HsNowMs();
        OnPeriods(periods);
      });
}

void HostedService::OnPeriods(const Value& periods) {
  for (auto& [key, upload] : uploads_) upload->seen = false;
  subcredentials_.clear();
  for (const Value& entry : periods.GetList()) {
    const PropertyMap& map = entry.GetMap();
    const uint64_t period = map.GetById(BH_ID("time_period")).ToUInt64Or(0);
    const std::string blindPublic = map.GetById(BH_ID("blind_pubkey")).GetString();
    subcredentials_.push_back(SubcredentialOf(PublicKey(), blindPublic));
    for (const Value& replica : map.GetById(BH_ID("replicas")).GetList()) {
      for (const Value& relay : replica.GetList()) {
        const PropertyMap& hsdir = relay.GetMap();
        const std::string key = std::to_string(period) + ":" + hsdir.GetById(dirkey::kIdHash).GetString();
        auto& upload = uploads_[key];
        if (!upload) {
          upload = std::make_shared<Upload>();
          upload->period = period;
          upload->lengthMinutes = map.GetById(BH_ID("period_length")).ToUInt64Or(0);
          upload->offsetSeconds = map.GetById(BH_ID("period_offset")).ToUInt64Or(0);
          upload->blindPublic = blindPublic;
          upload->blindSecret = map.GetById(BH_ID("blind_privkey")).GetString();
          upload->hsdir = hsdir;
        }
        upload->seen = true;
      }
    }
  }
  // Directories that no longer serve the service for a period get nothing more.
  for (auto it = uploads_.begin(); it != uploads_.end();) it = it->second->seen ? std::next(it) : uploads_.erase(it);
}

void HostedService::MaintainUploads(uint64_t nowMs) {
  const size_t online = OnlineIntroPoints();
  if (uploads_.empty()) return;
  // Publish once every point is up, or with what is up after a while.
  const bool ready = online >= kIntroPointCount || (online > 0 && nowMs - introChangeMs_ > kPublishWaitMs);
  size_t stored = 0;
  for (auto& [key, upload] : uploads_) {
    if (upload->publishedSerial != 0) ++stored;
    if (!ready || upload->busy || nowMs < upload->retryAtMs) continue;
    const bool stale = upload->publishedSerial != introSerial_ || nowMs - upload->publishedMs > kRepublishMs;
    if (stale) Publish(upload);
  }
  if (stored > 0) {
    SetStatus(kPublished);
    Set(Value(kHsOnlineKey), Value(int32_t{1}));
  } else {
    SetStatus(online == 0 || !ready ? kSettingUpIntroPoints : kLookingUpHsDirs);
  }
}

void HostedService::Publish(const std::shared_ptr<Upload>& upload) {
  const uint64_t now = static_cast<uint64_t>(UnixTimeNow());
  const std::optional<uint64_t> n =
      DescriptorCounterInput(upload->period, upload->lengthMinutes, upload->offsetSeconds, now);
  if (!n) {
    upload->retryAtMs = HsNowMs() + kPublishRetryMs;
    return;
  }
  const uint64_t revision =
      RevisionCounter(Sha3_256("rev-counter-generation" + upload->blindSecret).substr(0, 32), *n);
  std::vector<DescriptorIntroPoint> points;
  for (const auto& point : intros_) {
    if (point->online) points.push_back({point->relay, point->keys.authPublic, point->keys.encPublic});
  }
  const std::string text =
      BuildHsDescriptor(PublicKey(), upload->blindPublic, upload->blindSecret, revision, points, now);
  auto* circuits = CastTo<ICircuitList>(OnionServiceChild(kCircuitListType));
  if (text.empty() || circuits == nullptr) return;
  upload->busy = true;
  const uint64_t serial = introSerial_;
  std::weak_ptr<Upload> weak = upload;
  auto finish = [weak, serial](NetErrorCode code) {
    auto u = weak.lock();
    if (!u) return;
    u->busy = false;
    u->pending = nullptr;
    if (IMsg* msg = CastTo<IMsg>(u->circuit.Get())) msg->Handle(Value(kFailConnectionMessage), Value(int32_t{0}));
    u->circuit = nullptr;
    if (code == 0) {
      u->publishedSerial = serial;
      u->publishedMs = HsNowMs();
    } else {
      u->retryAtMs = HsNowMs() + kPublishRetryMs;
    }
  };
  upload->pending = circuits->RequestCircuit(
      kHostUseHsDir, PublicKey(), 1, upload->hsdir, nullptr,
      [weak, text, finish](IObj* circuit, NetErrorCode code) {
        auto u = weak.lock();
        if (!u) return;
        InterfacePtr<ICircuit> made(CastTo<ICircuit>(circuit));
        if (code != 0 || !made) return finish(code != 0 ? code : onionerr::kCircuitClosed);
        u->circuit = InterfacePtr<IObj>(circuit);
        u->pending = OpenDirStream(made, [weak, text, finish](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
          auto u = weak.lock();
          if (!u) return;
          if (code != 0 || !stream) return finish(code != 0 ? code : onionerr::kCircuitClosed);
          HttpExchangeCallables callables;
          callables.uploadProgress = [](uint64_t) {};
          callables.requestSent = [] {};
          auto status = std::make_shared<uint32_t>(0);
          callables.responseHead = [status](ResponseHead head) { *status = head.status; };
          callables.bodyData = [](std::string bytes, uint64_t) -> std::string { return bytes; };
          callables.completion = [status, finish](PropertyMap, std::string, NetErrorCode code) {
            finish(code != 0 ? code : *status == 200 ? 0 : onionerr::kBadResponse);
          };
          u->pending = StartHttpRequestOnStream(std::move(stream), "POST", "/tor/hs/3/publish", std::string(),
                                                PropertyMap(), text, kHsUploadTimeoutSeconds, std::move(callables));
        });
      });
}

// ---- introductions and rendezvous ----

void HostedService::OnIntroduce2(const std::shared_ptr<IntroPoint>& point, const std::string& body) {
  std::optional<Introduction> intro = ReadIntroduce2(body, point->keys, subcredentials_);
  if (!intro) return;
  // A replayed introduction would make us build the same rendezvous again.
  // The keys are forgotten in bulk once many have gathered: a replay then
  // costs one more circuit, not unbounded memory.
  if (seenClientKeys_.size() >= kMaxRememberedIntroductions) seenClientKeys_.clear();
  if (!seenClientKeys_.insert(intro->clientKey).second) return;
  auto* circuits = CastTo<ICircuitList>(OnionServiceChild(kCircuitListType));
  if (circuits == nullptr) return;
  auto rend = std::make_shared<Rendezvous>();
  rend->intro = std::move(*intro);
  rend->keys = point->keys;
  rends_.push_back(rend);
  std::weak_ptr<Rendezvous> weak = rend;
  rend->pending = circuits->RequestCircuit(kHostUseRendOut, PublicKey(), 1, rend->intro.rendezvousRelay, nullptr,
                                           [this, weak](IObj* circuit, NetErrorCode code) {
                                             if (auto r = weak.lock()) OnRendCircuit(r, circuit, code);
                                           });
}

void HostedService::OnRendCircuit(const std::shared_ptr<Rendezvous>& rend, IObj* circuit, NetErrorCode code) {
  rend->pending = nullptr;
  InterfacePtr<ICircuit> made(CastTo<ICircuit>(circuit));
  if (code != 0 || !made) {
    rend->ended = true;
    return;
  }
  const HsServiceReply reply =
      ServiceHandshakeReply(rend->intro.clientKey, rend->keys.authPublic, rend->keys.encSecret, rend->keys.encPublic);
  if (reply.ntorKeySeed.empty()) return rend->Stop();
  rend->circuit = made;
  made->SendRelay(0, hsrelay::kRendezvous1, BuildRendezvous1(rend->intro.cookie, reply.HandshakeInfo()));
  // From here on the client is the far end: what it sends we receive with
  // its forward keys, and we answer with its backward ones.
  const HsHopKeys keys = ExpandHopKeys(reply.ntorKeySeed);
  made->AddVirtualHop(keys.db, keys.df, keys.kb, keys.kf);
  std::weak_ptr<Rendezvous> weak = rend;
  InterfacePtr<IObj> self(Identity());
  rend->listener = made->AddRelayListener(
      [this, weak, self](uint16_t streamId, uint32_t command, const std::string& data) {
        auto r = weak.lock();
        if (!r || !r->circuit || command != relay::kBegin) return;
        OnBegin(r->circuit, streamId, data);
      },
      [weak](NetErrorCode) {
        if (auto r = weak.lock()) {
          r->listener = nullptr;
          r->ended = true;
          r->circuit = nullptr;
        }
      });
}

void HostedService::OnBegin(const InterfacePtr<ICircuit>& circuit, uint16_t streamId, const std::string& body) {
  const auto refuse = [&](uint8_t reason) { circuit->SendRelay(streamId, relay::kEnd, std::string(1, char(reason))); };
  if (streamId == 0) return;
  // "<address>:<port>\0": tor clients leave the address empty, ours name
  // the service; any other name is not this service.
  const size_t end = body.find('\0');
  const std::string target = body.substr(0, end);
  const size_t colon = target.rfind(':');
  if (colon == std::string::npos) return refuse(kEndReasonMisc);
  const std::string address = HsLower(target.substr(0, colon));
  if (!address.empty() && address != OnionLabelFromKey(PublicKey()) + kOnionSuffix) return refuse(kEndReasonMisc);
  const uint32_t port = static_cast<uint32_t>(std::strtoul(target.c_str() + colon + 1, nullptr, 10));
  auto it = ports_.find(port);
  if (it == ports_.end() || it->second->listener == nullptr || it->second->listener->User() == nullptr)
    return refuse(kEndReasonRefused);
  InterfacePtr<IStrmSocket> stream = OpenCircuitStream(circuit, streamId);
  const std::shared_ptr<Port> held = it->second;
  held->listener->User()->OnAccepted(InterfacePtr<ISocket>(stream.Get()));
  // The client hears CONNECTED only when the site took the stream.
  if (stream->GetUser() == nullptr) {
    stream->Close();
    return;
  }
  circuit->SendRelay(streamId, relay::kConnected, std::string());
}

// ---- ports ----

Value HostedService::AddClient(const Value& argument) {
  const PropertyMap& map = argument.GetMap();
  const Value& portValue = map.GetById(kHsPortKey);
  const uint32_t number = portValue.IsInteger() ? static_cast<uint32_t>(portValue.ToUInt64Or(0)) : 0;
  Value onConnect = map.GetById(kHsOnConnectKey);
  if (ports_.count(number) != 0) {
    // Another site already serves this port of the service: this one is
    // told so instead of waiting for an outcome that never comes.
    PostTask(GetNetworkApplication().GetNormalQueue(), [onConnect] {
      if (auto fn = onConnect.GetFunction()) fn(Value(kPortInUse));
    });
    return Value(ValueType::Absent);
  }
  auto port = std::make_shared<Port>();
  port->number = number;
  port->onConnect = std::move(onConnect);
  port->onProgress = map.GetById(kHsOnProgressKey);
  ports_[number] = port;
  lastPortMs_ = HsNowMs();
  InterfacePtr<IObj> self(Identity());
  std::weak_ptr<Port> weak = port;
  PostTask(GetNetworkApplication().GetNormalQueue(), [this, self] { ReportPorts(); });
  std::function<void()> remove = [this, self, weak, number] {
    auto p = weak.lock();
    if (!p) return;
    auto it = ports_.find(number);
    if (it != ports_.end() && it->second == p) {
      if (p->listener) p->listener->Detach();
      ports_.erase(it);
    }
  };
  return Value(std::function<Value(const Value&)>([remove](const Value&) {
    remove();
    return Value();
  }));
}

void HostedService::RemovePort(uint32_t port, ServicePortListener* listener) {
  auto it = ports_.find(port);
  if (it != ports_.end() && it->second->listener == listener) ports_.erase(it);
}

void HostedService::ReportPorts() {
  const Value status = ObjectImpl::Get(Value(kHsStatusKey));
  const bool reachable = status.ToUInt64Or(0) >= kPublished;
  for (auto& [number, port] : std::map<uint32_t, std::shared_ptr<Port>>(ports_)) {
    if (port->connected) continue;
    if (!reachable) {
      if (auto fn = port->onProgress.GetFunction()) fn(status);
      continue;
    }
    port->connected = true;
    port->listener = ServicePortListener::Create(this, number, port->socket);
    Value onConnect = std::exchange(port->onConnect, Value());
    if (auto fn = onConnect.GetFunction()) fn(Value(port->socket));
  }
}

}  // namespace bh
