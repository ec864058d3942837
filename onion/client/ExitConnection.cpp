#include "onion/client/ExitConnection.h"

#include <utility>
#include <vector>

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
#include "net/address/PackedAddress.h"
#include "onion/circuit/CircuitList.h"
#include "onion/circuit/ICircuit.h"
#include "onion/client/ClientCircuitOps.h"
#include "onion/client/ConnectionSiblings.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"

namespace bh {

namespace {

constexpr uint32_t kEntryKey = BH_ID("entry");
constexpr uint32_t kExitOnConnectKey = BH_ID("on_connect");
constexpr uint32_t kExitRunningKey = BH_ID("running");
constexpr uint32_t kExitOnlineKey = BH_ID("online");
constexpr uint32_t kExitErrorKey = BH_ID("error");
constexpr uint32_t kExitRetriesKey = BH_ID("circuit_retries");
constexpr uint32_t kWaitingForExitKey = BH_ID("waiting_for_exit");
constexpr uint32_t kReusableExitKey = BH_ID("reusable_exit");
constexpr int32_t kExitRestarts = 2;

const ClassRegistration kExitConnectionRegistration(service::kTor, kExitConnectionType, MakeObject<ExitConnection>);

}  // namespace

ExitConnection::~ExitConnection() { pending_ = nullptr; }

Value ExitConnection::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case BH_ID("s_status"): return Value(int32_t{GetRef(Value(kExitRunningKey)).IsTrue() ? 1 : 0});
    case dirkey::kDName: return Value(FormatEndpoint(GetRef(Value(kEntryKey)).GetString()));
    case dirkey::kSName: return Value("b " + FormatEndpoint(GetRef(Value(kEntryKey)).GetString()));
    case dirkey::kDStatus:
      switch (status_) {
        case kStopped: return Value(StoppedConnectionText(GetRef(Value(kExitErrorKey))));
        case kWaitingForOther: return Value("Waiting for other connection in progress");
        case kLookingUpExit: return Value("Looking up exit node");
        case kMakingCircuit: return Value("Making exit circuit");
        case kConnectingStream: return Value("Connecting exit stream");
        case kOnline: return Value("Online");
        default: return Value("");
      }
    default: return ObjectImpl::Get(key);
  }
}

void ExitConnection::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kExitRunningKey) return;
  if (newValue.IsTrue() && !oldValue.IsTrue()) {
    Start();
  } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
    Stop();
  }
}

Value ExitConnection::Handle(const Value& message, const Value& argument) {
  if (message.AsUInt32() != kFailConnectionMessage) return Value(ValueType::Absent);
  Fail(argument.IsInteger() ? static_cast<NetErrorCode>(argument.ToUInt64Or(0)) : 0);
  return Value();
}

void ExitConnection::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ObjectImpl::Finish(std::move(remaining), stack);
  Set(Value(kExitRetriesKey), Value(kExitRestarts));
  Set(Value(kExitRunningKey), Value(int32_t{1}));
}

void ExitConnection::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold = Self();
  Set(Value(kExitOnConnectKey), Value());
  Set(Value(kExitRunningKey), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void ExitConnection::CancelPending() {
  if (auto cancel = std::exchange(pending_, nullptr)) cancel();
}

void ExitConnection::CallOnConnect(Value result) {
  const Value callable = Set(Value(kExitOnConnectKey), Value());
  if (const ValueFunction& function = callable.GetFunction()) function(std::move(result));
}

void ExitConnection::Start() {
  status_ = kWaitingForOther;
  Set(Value(kExitErrorKey), Value());
  Set(Value(kWaitingForExitKey), Value());
  if (auto* circuits = CastTo<IChildList>(OnionServiceChild(kCircuitListType))) {
    for (int32_t i = 0; i < circuits->Count(); ++i) {
      IObj* candidate = circuits->GetChild(static_cast<uint32_t>(i));
      IProp* properties = CastTo<IProp>(candidate);
      // A stopped circuit stays listed for a few seconds; it carries nothing.
      if (properties == nullptr || properties->Get(Value(kReusableExitKey)).ToInt64Or(0) != 1 ||
          !properties->Get(Value(kExitRunningKey)).IsTrue())
        continue;
      if (auto* circuit = CastTo<ICircuit>(candidate)) return ConnectStream(InterfacePtr<ICircuit>(circuit));
    }
  }
  // Another exit connection building a circuit.
  const bool another = !MatchingSiblings(Identity(), [](IProp& other) {
                          return other.Get(Value(dirkey::kType)).AsUInt32() == kExitConnectionType &&
                                 !other.Get(Value(kExitOnlineKey)).IsTrue() &&
                                 other.Get(Value(kExitRunningKey)).IsTrue() &&
                                 !other.Get(Value(kWaitingForExitKey)).IsTrue();
                        }).empty();
  if (another) {
    Set(Value(kWaitingForExitKey), Value(int32_t{1}));
    pending_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t{kRecheckMs} * 1'000'000ull,
                                                    [self = Self(), this] {
                                                      pending_ = nullptr;
                                                      Start();
                                                    });
    return;
  }
  status_ = kLookingUpExit;
  auto* directory = CastTo<IOnionDirectory>(OnionServiceChild(dirkey::kDirectory));
  if (directory == nullptr) return Fail(neterr::kNetworkUnreachable);
  pending_ = directory->RequestExitRelayFor(GetRef(Value(kEntryKey)).GetString(), nullptr,
                                            [self = Self(), this](const PropertyMap& relay, int32_t code) {
                                              pending_ = nullptr;
                                              if (code != 0) return Fail(static_cast<NetErrorCode>(code));
                                              MakeCircuit(relay);
                                            });
}

void ExitConnection::MakeCircuit(const PropertyMap& relay) {
  status_ = kMakingCircuit;
  auto* circuits = CastTo<ICircuitList>(OnionServiceChild(kCircuitListType));
  if (circuits == nullptr) return Fail(neterr::kNetworkUnreachable);
  pending_ = circuits->RequestCircuit(BH_ID("ext"), std::string(), 1, relay, nullptr,
                                      [self = Self(), this](IObj* circuit, NetErrorCode code) {
                                        pending_ = nullptr;
                                        auto* usable = CastTo<ICircuit>(circuit);
                                        if (code != 0 || usable == nullptr)
                                          return Fail(code != 0 ? code : neterr::kConnectionReset);
                                        if (IProp* properties = CastTo<IProp>(circuit))
                                          properties->Set(Value(kReusableExitKey), Value(int32_t{1}));
                                        ConnectStream(InterfacePtr<ICircuit>(usable));
                                      });
}

void ExitConnection::ConnectStream(InterfacePtr<ICircuit> circuit) {
  status_ = kConnectingStream;
  Set(Value(kExitRetriesKey), Value());
  pending_ = OpenExitStream(std::move(circuit), GetRef(Value(kEntryKey)).GetString(),
                            [self = Self(), this](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
                              pending_ = nullptr;
                              OnStreamOpen(std::move(stream), code);
                            });
}

void ExitConnection::OnStreamOpen(InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
  if (code != 0 || !stream) return Fail(code != 0 ? code : neterr::kConnectionReset);
  if (IProp* properties = CastTo<IProp>(stream.Get())) {
    InterfacePtr<IProp> connection(static_cast<IProp*>(this));
    properties->Set(Value(BH_ID("onclosed")),
                    ToValueHandler([connection] { connection->Set(Value(kExitRunningKey), Value()); }));
  }
  status_ = kOnline;
  Set(Value(kExitOnlineKey), Value(int32_t{1}));
  CallOnConnect(Value(static_cast<IObj*>(CastTo<IObj>(stream.Get()))));
}

void ExitConnection::Fail(NetErrorCode code) {
  InterfacePtr<IObj> hold = Self();
  const int64_t retries = GetRef(Value(kExitRetriesKey)).ToInt64Or(0);
  if (retries != 0) {
    Set(Value(kExitRetriesKey), Value(int32_t(retries - 1)));
    status_ = kStopped;
    Set(Value(kWaitingForExitKey), Value());
    CancelPending();
    return Start();
  }
  CallOnConnect(Value(int32_t(code)));
  if (!GetRef(Value(kExitOnlineKey)).IsTrue() && !GetRef(Value(kWaitingForExitKey)).IsTrue()) {
    // The exit connections waiting for this one hear its failure.
    FailConnections(MatchingSiblings(Identity(),
                                     [](IProp& other) {
                                       return other.Get(Value(dirkey::kType)).AsUInt32() == kExitConnectionType &&
                                              !other.Get(Value(kExitOnlineKey)).IsTrue() &&
                                              other.Get(Value(kExitRunningKey)).IsTrue() &&
                                              other.Get(Value(kWaitingForExitKey)).IsTrue();
                                     }),
                    code);
  }
  Set(Value(kExitErrorKey), Value(int32_t(code)));
  Set(Value(kExitRunningKey), Value());
}

void ExitConnection::Stop() {
  InterfacePtr<IObj> hold = Self();
  Set(Value(kExitOnlineKey), Value());
  status_ = kStopped;
  Set(Value(kWaitingForExitKey), Value());
  CancelPending();
  CallOnConnect(Value(int32_t(neterr::kConnectionReset)));
}

}  // namespace bh
