#include "onion/service/ServiceRendezvous.h"

#include <cstdlib>
#include <utility>

#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "net/socket/IStrmSocket.h"
#include "onion/OnionErrors.h"
#include "onion/circuit/CircuitList.h"
#include "onion/circuit/ICircuit.h"
#include "onion/client/ClientCircuitOps.h"
#include "onion/client/ConnectionSiblings.h"
#include "onion/client/HsNtor.h"
#include "onion/client/OnionAddress.h"
#include "onion/link/Cells.h"
#include "onion/service/HsServiceCells.h"

namespace bh {

namespace {

constexpr uint32_t kRvUseRendOut = BH_ID("rend_out");
constexpr uint32_t kRvCookie = BH_ID("cookie");
constexpr uint32_t kRvHandshakeReply = BH_ID("handshake_reply");
constexpr uint32_t kRvNtorKeySeed = BH_ID("ntor_key_seed");
constexpr uint32_t kRvStreamId = BH_ID("stream_id");
constexpr uint32_t kRvCircuit = BH_ID("circuit");
constexpr uint32_t kRvPortConnObj = BH_ID("port_conn_obj");
constexpr uint32_t kRvSocket = BH_ID("socket");
constexpr uint32_t kRvOnClosed = BH_ID("onclosed");
constexpr uint8_t kRvEndRefused = 3;
constexpr uint8_t kRvEndResourceLimit = 11;
constexpr NetErrorCode kRvConnectionReset = 10054;

const ClassRegistration kRendListRegistration(service::kTor, hosttype::kRends, MakeObject<RendList>);
const ClassRegistration kServiceRendezvousRegistration(service::kTor, hosttype::kRend, MakeObject<ServiceRendezvous>);
const ClassRegistration kRendStreamRegistration(service::kTor, hosttype::kRendConn, MakeObject<RendStream>);

// The ServicePort of `port` in the service's port list.
InterfacePtr<IObj> RvFindPort(IObj* service, uint32_t port) {
  InterfacePtr<IObj> ports = HostChildByProperty(service, hostkey::kType, Value(hosttype::kPorts));
  return HostChildByProperty(ports.Get(), hostkey::kPort, Value(port));
}

}  // namespace

// ---- RendList ----

RendList::~RendList() { CallOnce(timer_); }

Value RendList::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case hostkey::kSName: return Value(int32_t{4});
    case hostkey::kDName: return Value("Rends");
    default: return ObjectImpl::Get(key);
  }
}

void RendList::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() == oldValue.IsTrue()) return;
  if (newValue.IsTrue()) return Pass();
  CallOnce(timer_);
}

void RendList::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(hostkey::kRunning), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void RendList::Pass() {
  PruneStoppedChildren(*this, hostkey::kStoppedCount, 2);
  InterfacePtr<IObj> self(Identity());
  timer_ = PostDelayed(2400 + static_cast<uint32_t>(std::rand() % 800), [this, self] {
    timer_ = nullptr;
    Pass();
  });
}

// ---- ServiceRendezvous ----

ServiceRendezvous::~ServiceRendezvous() {
  CallOnce(pending_);
  CallOnce(idle_);
}

Value ServiceRendezvous::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case hostkey::kSName: return ObjectImpl::Get(Value(hostkey::kLocation4));
    case hostkey::kDStatus: {
      if (state_ == kOnline) return Value("Online");
      if (state_ == kBuilding) return Value("");
      const Value error = ObjectImpl::Get(Value(hostkey::kError));
      const NetErrorCode code = error.IsInteger() ? static_cast<NetErrorCode>(error.ToUInt64Or(0)) : 0;
      return Value(code != 0 ? NetErrorText(code) : std::string("stopped"));
    }
    default: return ObjectImpl::Get(key);
  }
}

void ServiceRendezvous::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() == oldValue.IsTrue()) return;
  InterfacePtr<IObj> hold(Identity());
  if (newValue.IsTrue()) {
    StartRendezvous();
  } else {
    StopRendezvous();
  }
}

void ServiceRendezvous::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(hostkey::kRunning), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void ServiceRendezvous::StartRendezvous() {
  Set(Value(hostkey::kError), Value());
  state_ = kBuilding;
  auto* circuits = CastTo<ICircuitList>(OnionServiceChild(kCircuitListType));
  if (circuits == nullptr) return FailRendezvous(onionerr::kCircuitClosed);
  const std::string identity = HostRead(HostGrandOwner(Identity()).Get(), hostkey::kPubKey).GetString();
  InterfacePtr<IObj> self(Identity());
  const Value entry = ObjectImpl::Get(Value(hostkey::kEntry));
  pending_ = circuits->RequestCircuit(kRvUseRendOut, identity, 1, entry.GetMap(), nullptr, [this, self](IObj* circuit, NetErrorCode code) {
                                        SendRendezvous1(circuit, code);
                                      });
}

void ServiceRendezvous::SendRendezvous1(IObj* circuit, NetErrorCode error) {
  pending_ = nullptr;
  InterfacePtr<ICircuit> made(CastTo<ICircuit>(circuit));
  const std::string seed = ObjectImpl::Get(Value(kRvNtorKeySeed)).GetString();
  if (error == 0 && (!made || seed.empty())) error = onionerr::kCircuitClosed;
  if (error != 0) return FailRendezvous(error);
  circuit_ = made;
  made->SendRelay(0, hsrelay::kRendezvous1,
                  BuildRendezvous1(ObjectImpl::Get(Value(kRvCookie)).GetString(),
                                   ObjectImpl::Get(Value(kRvHandshakeReply)).GetString()));
  Set(Value(hostkey::kOnline), Value(int32_t{1}));
  Set(Value(hostkey::kOnlineMs), Value(HostNowMs()));
  state_ = kOnline;
  // From here on the client is the far end: what it sends we receive with
  // its forward keys, and we answer with its backward ones.
  const HsHopKeys keys = ExpandHopKeys(seed);
  made->AddVirtualHop(keys.db, keys.df, keys.kb, keys.kf);
  InterfacePtr<IObj> self(Identity());
  pending_ = made->AddRelayListener(
      [this, self, made](uint16_t streamId, uint32_t command, const std::string& body) {
        OnRendezvousCell(made, streamId, command, body);
      },
      [this, self](NetErrorCode code) {
        pending_ = nullptr;
        circuit_ = nullptr;  // closed already
        FailRendezvous(code);
      });
  lastActivityMs_ = HostNowMs();
  CheckIdle();
}

void ServiceRendezvous::OnRendezvousCell(const InterfacePtr<ICircuit>& circuit, uint16_t streamId, uint32_t command,
                                         const std::string& body) {
  if (command != relay::kBegin || streamId == 0) return;
  const auto end = [&](uint8_t reason) { circuit->SendRelay(streamId, relay::kEnd, std::string(1, char(reason))); };
  const std::string identity = HostRead(HostGrandOwner(Identity()).Get(), hostkey::kPubKey).GetString();
  const uint32_t port = BeginTargetPort(body, OnionLabelFromKey(identity) + kOnionSuffix);
  if (port == 0) return end(kRvEndRefused);
  if (!streams_.Allow(5'000, 20, 30'000, 80)) return end(kRvEndResourceLimit);
  if (Count() > kMaxStreams) return end(kRvEndResourceLimit);
  InterfacePtr<IObj> service = HostOwner(HostOwner(Identity()).Get());
  if (!RvFindPort(service.Get(), port)) return end(kRvEndRefused);
  if (HostChildByProperty(Identity(), kRvStreamId, Value(uint32_t{streamId}))) return end(kRvEndRefused);
  PropertyMap properties;
  properties.SetById(kRvStreamId, Value(uint32_t{streamId}));
  properties.SetById(hostkey::kPort, Value(port));
  properties.SetById(kRvCircuit, Value(circuit));
  InterfacePtr<IObj> stream = HostCreate(Identity(), hosttype::kRendConn, std::move(properties));
  HostWrite(stream.Get(), hostkey::kRunning, Value(int32_t{1}));
  lastActivityMs_ = HostNowMs();
}

void ServiceRendezvous::CheckIdle() {
  PruneStoppedChildren(*this, hostkey::kStoppedCount, 2);
  const uint32_t now = HostNowMs();
  for (const auto& child : Data()) {
    if (HostRead(child.Get(), hostkey::kRunning).IsTrue()) lastActivityMs_ = now;
  }
  if (now - lastActivityMs_ > kIdleMs) {
    Set(Value(hostkey::kRunning), Value());
    return;
  }
  InterfacePtr<IObj> self(Identity());
  idle_ = PostDelayed(2000 + static_cast<uint32_t>(std::rand() % 600), [this, self] {
    idle_ = nullptr;
    CheckIdle();
  });
}

void ServiceRendezvous::FailRendezvous(NetErrorCode code) {
  Set(Value(hostkey::kError), Value(static_cast<int32_t>(code)));
  Set(Value(hostkey::kRunning), Value());
}

void ServiceRendezvous::StopRendezvous() {
  state_ = kStopped;
  Set(Value(hostkey::kOnline), Value());
  CallOnce(pending_);
  CallOnce(idle_);
  // An idle or failed rendezvous circuit is not kept open.
  InterfacePtr<ICircuit> circuit = std::move(circuit_);
  if (IMsg* msg = CastTo<IMsg>(circuit.Get())) msg->Handle(Value(kFailConnectionMessage), Value(int32_t{0}));
}

// ---- RendStream ----

Value RendStream::Get(const Value& key) {
  const Value port = ObjectImpl::Get(Value(hostkey::kPort));
  switch (key.AsUInt32()) {
    case hostkey::kSName: return port;
    case hostkey::kDName: return Value(std::to_string(port.ToUInt64Or(0)));
    case hostkey::kDStatus: return Value(ObjectImpl::Get(Value(hostkey::kRunning)).IsTrue() ? "Connected" : "Stopped");
    default: return ObjectImpl::Get(key);
  }
}

void RendStream::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() == oldValue.IsTrue()) return;
  InterfacePtr<IObj> hold(Identity());
  if (newValue.IsTrue()) {
    StartStream();
  } else {
    StopStream();
  }
}

void RendStream::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(hostkey::kRunning), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void RendStream::StartStream() {
  const Value held = Set(Value(kRvCircuit), Value());
  InterfacePtr<ICircuit> circuit(CastTo<ICircuit>(held.AsObj()));
  const uint16_t streamId = static_cast<uint16_t>(ObjectImpl::Get(Value(kRvStreamId)).ToUInt64Or(0));
  if (!circuit) {
    Set(Value(hostkey::kRunning), Value());
    return;
  }
  InterfacePtr<IStrmSocket> stream = OpenCircuitStream(circuit, streamId);
  IProp* self = CastTo<IProp>(Identity());
  InterfacePtr<IProp> selfHold(self);
  HostWrite(stream.Get(), kRvOnClosed, Value(ValueFunction([selfHold](Value) {
              selfHold->Set(Value(kRvSocket), Value());
              selfHold->Set(Value(hostkey::kRunning), Value());
              return Value();
            })));
  Set(Value(kRvSocket), Value(stream));
  InterfacePtr<IObj> service = HostOwner(HostOwner(HostOwner(Identity()).Get()).Get());
  InterfacePtr<IObj> port = RvFindPort(service.Get(), static_cast<uint32_t>(ObjectImpl::Get(Value(hostkey::kPort)).ToUInt64Or(0)));
  IMsg* msg = CastTo<IMsg>(port.Get());
  const Value answer =
      msg != nullptr ? msg->Handle(Value(kIncomingConnectionMessage), Value(stream)) : Value();
  // The client hears CONNECTED only when the site took the stream;
  // otherwise the stream ends at once.
  if (answer.Type() != ValueType::Object || stream->GetUser() == nullptr) {
    if (answer.Type() == ValueType::Object) HostWrite(answer.AsObj(), hostkey::kRunning, Value());
    Set(Value(hostkey::kRunning), Value());
    return;
  }
  Set(Value(kRvPortConnObj), answer);
  HostWrite(answer.AsObj(), hostkey::kRunning, Value(int32_t{1}));
  circuit->SendRelay(streamId, relay::kConnected, std::string());
}

void RendStream::StopStream() {
  const Value connection = Set(Value(kRvPortConnObj), Value());
  HostWrite(connection.AsObj(), hostkey::kRunning, Value());
  const Value socket = Set(Value(kRvSocket), Value());
  InterfacePtr<ISocket> held(CastTo<ISocket>(socket.AsObj()));
  if (!held) return;
  InterfacePtr<ISocketUser> user(held->GetUser());
  held->Close();
  if (user) user->OnClosed(kRvConnectionReset);
}

}  // namespace bh
