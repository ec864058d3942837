#include "services/dns/DnsListeners.h"

#include <vector>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/Exception.h"
#include "core/object/HashName.h"
#include "core/object/IChildList.h"
#include "core/registry/ClassRegistration.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/NetError.h"
#include "net/socket/TcpListener.h"
#include "net/socket/UdpSocket.h"
#include "services/dns/DnsServer.h"
#include "services/dns/DnsZoneConfig.h"
#include "services/ServiceIds.h"

namespace bh {

namespace {

const ClassRegistration kDnsTcpConnectionRegistration(service::kDns, ids::kDnsTcpConnection, MakeObject<DnsTcpConnection>);

using ids::kDnsTcpConnection;
constexpr uint32_t kDnsSocketKey = HashName("socket");
constexpr uint32_t kDnsCheckRateLimitKey = HashName("check_ratelimit");
constexpr uint32_t kDnsOnDestroyKey = HashName("on_destroy");
static_assert(kDnsSocketKey == 0x1c31032eu && kDnsCheckRateLimitKey == 0x8559d9cdu && kDnsOnDestroyKey == 0xb5e4af0bu);

using Rule = RateCounter::Rule;

// Per level (address, narrow group, wide group, everyone): events per 5 s
// and per 30 s.
void SetLimits(AddressRateLimiter& limiter, const uint32_t (&per5)[4], const uint32_t (&per30)[4]) {
  for (size_t i = 0; i < 4; ++i) limiter.Counter(i).SetRules(Rule{5000, per5[i], 0}, Rule{30000, per30[i], 0});
}

// Timers and deferred work run on the network's main loop.
std::function<void()> After(int64_t delayMs, std::function<void()> task) {
  return GetNetworkApplication().ScheduleAt(MonotonicNanoseconds() + static_cast<uint64_t>(delayMs) * 1'000'000ull,
                                            std::move(task));
}

void Later(std::function<void()> task) { PostTask(GetNetworkApplication().GetNormalQueue(), std::move(task)); }

bool AllowAndCount(AddressRateLimiter& limiter, const PackedAddress& peer) {
  if (!limiter.Check(peer)) return false;
  limiter.Add(peer);
  return true;
}

}  // namespace

// ---- ConnectionSlots ----

ConnectionSlots::ConnectionSlots(const uint64_t (&limits)[4]) {
  for (size_t i = 0; i < 4; ++i) {
    counters_[i] = std::make_shared<Counter>();
    counters_[i]->limit = limits[i];
  }
}

ConnectionSlots::~ConnectionSlots() = default;

uint64_t ConnectionSlots::Count(size_t counter, const std::string& key) const {
  auto it = counters_[counter]->inUse.find(key);
  return it == counters_[counter]->inUse.end() ? 0 : it->second;
}

ConnectionSlots::Release ConnectionSlots::TakeOne(size_t counter, const std::string& key) {
  std::shared_ptr<Counter> held = counters_[counter];
  ++held->inUse[key];
  // The release may outlive the slots (a connection freed after its
  // listener): it holds its counter.
  return [held, key] {
    auto it = held->inUse.find(key);
    if (it != held->inUse.end() && --it->second == 0) held->inUse.erase(it);
  };
}

ConnectionSlots::Take ConnectionSlots::AcquireOne(size_t counter, const std::string& key) {
  if (Count(counter, key) >= counters_[counter]->limit) return {};
  // Called at once by the admitting listener, which owns the slots.
  return [this, counter, key] { return TakeOne(counter, key); };
}

ConnectionSlots::Take ConnectionSlots::Acquire(const std::string& key) {
  for (size_t i = 0; i < 4; ++i) {
    if (Count(i, key) >= counters_[i]->limit) return {};
  }
  // Called at once by the admitting listener, which owns the slots.
  return [this, key] {
    std::vector<Release> releases;
    for (size_t i = 0; i < 4; ++i) releases.push_back(TakeOne(i, key));
    return Release([releases = std::move(releases)] {
      for (const Release& release : releases) release();
    });
  };
}

// ---- DnsListener ----

DnsListener::DnsListener(DnsServer& server, Protocol protocol, PackedAddress address)
    : server_(server), protocol_(protocol), address_(std::move(address)) {}

DnsListener::~DnsListener() {
  retry_.CancelPending();
  GiveBackPortMapping();
}

void DnsListener::GiveBackPortMapping() {
  if (portMapping_) std::exchange(portMapping_, nullptr)();
}

PackedAddress DnsListener::BoundAddress() const { return SocketAddress(); }

void DnsListener::SetRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  if (running) {
    SetError(std::string());
    retry_.CancelPending();
    GiveBackPortMapping();
    StartListening();
  } else {
    Stop();
  }
}

void DnsListener::Stop() {
  if (listening_) {
    server_.Log([&] { return std::string("Stopped listening for ") + Word() + " DNS requests on " +
                             FormatEndpoint(address_); });
  }
  listening_ = false;
  CloseSocket();
  GiveBackPortMapping();
  retry_.CancelPending();
}

void DnsListener::Retry(int64_t delayMs) {
  retry_.CancelPending();
  retry_.SetPending(After(delayMs, retry_.Resume([this] { StartListening(); })));
}

void DnsListener::SetError(std::string text) {
  if (text == error_) return;
  error_ = std::move(text);
  if (errorObserver_) errorObserver_();
}

void DnsListener::StartListening() {
  retry_.CancelPending();
  if (!running_) return;
  // Not before the wall clock has been seen running steadily: try again
  // each second until it has.
  if (server_.ClockSteps() <= kDnsSteadyClockSteps) {
    Retry(1000);
    return;
  }
  NetErrorCode code = Open();
  if (code != 0) {
    std::string text = NetErrorText(code);
    // The same failure every few seconds is logged once.
    if (text != error_) {
      server_.Log([&] { return std::string("Failed to listen for ") + Word() + " DNS requests on " +
                               FormatEndpoint(address_) + " due to error: " + text; });
    }
    SetError(std::move(text));
    Retry(server_.Limits().retryMs);
    return;
  }
  SetError(std::string());
  listening_ = true;
  // Reachable from outside through the gateway, unless only this machine
  // can reach it anyway. The mapping is kept across reopenings.
  if (IsLoopbackAddress(address_)) {
    GiveBackPortMapping();
  } else if (!portMapping_) {
    portMapping_ = server_.MapPort(address_, protocol_ == Protocol::Udp ? HashName("udp") : HashName("tcp"));
  }
  server_.Log([&] { return std::string("Listening for ") + Word() + " DNS requests on " + FormatEndpoint(address_); });
}

void DnsListener::OnSocketError(NetErrorCode code) {
  listening_ = false;
  CloseSocket();
  std::string text = std::string("Stopped listening for ") + Word() + " DNS requests on " + FormatEndpoint(address_) +
                     " due to socket error: " + NetErrorText(code);
  server_.Log([&] { return text; });
  SetError(std::move(text));
  if (running_) Retry(server_.Limits().socketErrorRetryMs);
}

// ---- UDP ----

DnsUdpListener::DnsUdpListener(DnsServer& server, PackedAddress address)
    : DnsListener(server, Protocol::Udp, std::move(address)) {
  SetLimits(limiter_, {30, 50, 200, 1000}, {150, 250, 1000, 5000});
}

DnsUdpListener::~DnsUdpListener() {
  SetRunning(false);
  CloseSocket();
}

void* DnsUdpListener::Cast(InterfaceId id) {
  if (id == IObj::kId || id == ISocketUser::kId || id == IMultiPointMessageSocketUser::kId) {
    return static_cast<IMultiPointMessageSocketUser*>(this);
  }
  return nullptr;
}

NetErrorCode DnsUdpListener::Open() {
  UdpOpenResult<IMultiPointMessageSocket> opened = UdpOpen(Address());
  if (!opened.socket) return opened.code ? opened.code : -1;
  CloseSocket();
  socket_ = std::move(opened.socket);
  socket_->SetUser(static_cast<IMultiPointMessageSocketUser*>(this));
  return 0;
}

void DnsUdpListener::CloseSocket() {
  queue_.clear();
  if (!socket_) return;
  socket_->SetUser(nullptr);
  socket_->Close();
  // The socket may be the one calling us; it goes from a later task.
  Later([socket = std::move(socket_)] {});
}

PackedAddress DnsUdpListener::SocketAddress() const { return socket_ ? socket_->GetLocalAddress() : PackedAddress(); }

void DnsUdpListener::OnClosed(NetErrorCode code) { OnSocketError(code); }

std::string DnsUdpListener::OnMessage(const PackedAddress& sender, std::string&& bytes) {
  if (!AllowAndCount(limiter_, sender)) return {};
  const DnsTransportLimits& limits = server_.Limits();
  if (bytes.size() > limits.maxUdpRequest) return {};
  std::string reply = server_.ProcessQuery(bytes);
  // A cut reply ends at a record boundary, so the client can use what came
  // and retry over TCP.
  reply = TruncateDnsReply(reply, limits.maxUdpReply);
  if (reply.empty() || !socket_) return {};
  std::string rest = socket_->SendTo(sender, std::move(reply));
  if (!rest.empty() && queue_.size() < limits.maxUdpQueue) {
    if (queue_.empty()) socket_->RequestWritable();
    queue_.emplace_back(sender, std::move(rest));
  }
  return {};
}

void DnsUdpListener::OnWritable() {
  while (!queue_.empty() && socket_) {
    auto [peer, bytes] = std::move(queue_.front());
    queue_.pop_front();
    if (!socket_->SendTo(peer, std::move(bytes)).empty()) {
      // Dropped; the rest waits for the next chance.
      if (!queue_.empty()) socket_->RequestWritable();
      return;
    }
  }
}

// ---- TCP listener ----

DnsTcpListener::DnsTcpListener(DnsServer& server, PackedAddress address)
    : DnsListener(server, Protocol::Tcp, std::move(address)), slots_({8, 20, 80, 200}) {
  SetLimits(requestLimiter_, {20, 30, 60, 280}, {80, 150, 250, 1000});
  SetLimits(connectionLimiter_, {10, 20, 40, 150}, {30, 50, 100, 500});
}

DnsTcpListener::~DnsTcpListener() {
  SetRunning(false);
  CloseSocket();
  CloseAllConnections();
}

void* DnsTcpListener::Cast(InterfaceId id) {
  if (id == IObj::kId || id == ISocketUser::kId || id == IListeningSocketUser::kId) {
    return static_cast<IListeningSocketUser*>(this);
  }
  return nullptr;
}

NetErrorCode DnsTcpListener::Open() {
  ListenResult opened = TcpListen(Address());
  if (!opened.listener) return opened.code ? opened.code : -1;
  CloseSocket();
  socket_ = std::move(opened.listener);
  socket_->SetUser(static_cast<IListeningSocketUser*>(this));
  return 0;
}

void DnsTcpListener::CloseSocket() {
  if (!socket_) return;
  socket_->SetUser(nullptr);
  socket_->Close();
  Later([socket = std::move(socket_)] {});
}

PackedAddress DnsTcpListener::SocketAddress() const {
  return socket_ ? socket_->GetLocalAddress() : PackedAddress();
}

size_t DnsTcpListener::ConnectionCount() const {
  auto* children = CastTo<IChildList>(object_);
  return children ? static_cast<size_t>(children->Count()) : 0;
}

void DnsTcpListener::CloseAllConnections() {
  // Newest first: each is taken out of the list, then destroyed.
  auto* children = CastTo<IChildList>(object_);
  while (children && children->Count() > 0) {
    ObjectList last = children->RemoveRange(static_cast<uint32_t>(children->Count() - 1), 1);
    for (const auto& child : last) {
      if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
    }
  }
}

void DnsTcpListener::OnClosed(NetErrorCode code) { OnSocketError(code); }

void DnsTcpListener::OnAccepted(InterfacePtr<ISocket> socket) {
  InterfacePtr<IBufferedSocket> stream(socket);
  if (!stream) return;
  PackedAddress peer = stream->GetRemoteAddress();
  // Admission is decided before anything is made. A loopback peer needs a
  // place in the last counter only.
  ConnectionSlots::Take take = IsLoopbackAddress(peer) ? slots_.AcquireOne(3, peer) : slots_.Acquire(peer);
  if (!take || !object_ || !AllowAndCount(connectionLimiter_, peer) ||
      ConnectionCount() >= server_.Limits().maxTcpConnections) {
    stream->Close();
    return;
  }
  auto place = std::make_shared<ConnectionSlots::Release>(take());
  PropertyMap properties;
  properties.Set(Value(kTypeKey), Value(kDnsTcpConnection));
  properties.Set(Value(kDnsSocketKey), Value(stream));
  // The connections go before their listener, so the raw pointer holds.
  properties.Set(Value(kDnsCheckRateLimitKey), Value(ValueFunction([this, peer](Value) {
                   return Value(int32_t{AllowRequest(peer) ? 1 : 0});
                 })));
  properties.Set(Value(kDnsOnDestroyKey), Value(ValueFunction([place](Value) {
                   if (*place) std::exchange(*place, nullptr)();
                   return Value();
                 })));
  ConstructionStack stack;
  stack.push_back(InterfacePtr<IObj>(object_));
  InterfacePtr<IObj> made = CreateObject(*ServiceRegistry::GetFactory(service::kDns), std::move(properties), stack);
  if (!made) {
    stream->Close();
    if (*place) (*place)();
  }
}

bool DnsTcpListener::AllowRequest(const PackedAddress& peer) { return AllowAndCount(requestLimiter_, peer); }

// ---- TCP connection ----

DnsTcpConnection::DnsTcpConnection() = default;

DnsTcpConnection::~DnsTcpConnection() {
  idle_.CancelPending();
  if (socket_) {
    socket_->SetUser(nullptr);
    socket_->Close();
  }
}

void* DnsTcpConnection::Cast(InterfaceId id) {
  if (id == ISocketUser::kId || id == IBufferedSocketUser::kId) return static_cast<IBufferedSocketUser*>(this);
  return ObjectImpl::Cast(id);
}

PropertyMap DnsTcpConnection::Setup(PropertyMap properties, const ConstructionStack& stack) {
  if (!stack.empty() && stack.back()) {
    if (auto* face = static_cast<DnsListenerObject*>(stack.back()->Cast(kDnsListenerObjectClassId))) {
      listener_ = dynamic_cast<DnsTcpListener*>(face->Listener());
    }
  }
  if (!listener_) throw Exception("a DNS connection needs a TCP listener as its owner");
  return SetupFromProperties(properties, stack);
}

void DnsTcpConnection::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  PropertyObjectBase::Finish(std::move(remaining), stack);
  socket_ = InterfacePtr<IBufferedSocket>(Get(Value(kDnsSocketKey)).AsObj());
  // The socket lives in this field from now on.
  Set(Value(kDnsSocketKey), Value());
  if (!socket_) return Teardown();
  socket_->SetUser(static_cast<IBufferedSocketUser*>(this));
  ArmIdleTimer();
}

void DnsTcpConnection::ArmIdleTimer() {
  idle_.CancelPending();
  idle_.SetPending(After(listener_->Server().Limits().tcpIdleMs, idle_.Resume([this] { Teardown(); })));
}

bool DnsTcpConnection::AllowRequest() {
  const ValueFunction& check = GetRef(Value(kDnsCheckRateLimitKey)).GetFunction();
  return check && check(Value()).IsTrue();
}

void DnsTcpConnection::Destroy(PropertyMap) { Teardown(); }

void DnsTcpConnection::Teardown() {
  if (std::exchange(destroyed_, true)) return;
  InterfacePtr<IObj> hold(Identity());
  idle_.CancelPending();
  // Closing stops every further call from the socket; the socket object
  // itself is released with the connection, from a later task.
  if (socket_) {
    socket_->SetUser(nullptr);
    socket_->Close();
  }
  const Value onDestroy = Get(Value(kDnsOnDestroyKey));
  Set(Value(kDnsOnDestroyKey), Value());
  if (const ValueFunction& release = onDestroy.GetFunction()) release(Value());
  if (auto* children = CastTo<IChildList>(GetOwner().Get())) {
    for (int32_t i = children->Count() - 1; i >= 0; --i) {
      if (children->GetChild(static_cast<uint32_t>(i)) == Identity()) children->RemoveRange(static_cast<uint32_t>(i), 1);
    }
  }
  PropertyObjectBase::Destroy(PropertyMap());
  Later([hold = std::move(hold)] {});
}

void DnsTcpConnection::OnClosed(NetErrorCode) { Teardown(); }

void DnsTcpConnection::OnReadable() {
  // Everything that has arrived; the socket's receive buffer bounds it.
  while (!destroyed_) {
    std::string bytes = socket_->Receive(16384);
    if (bytes.empty()) return;
    OnReceived(std::move(bytes));
  }
}

void DnsTcpConnection::OnReceived(std::string&& bytes) {
  if (destroyed_) return;
  input_ += bytes;
  const DnsTransportLimits& limits = listener_->Server().Limits();
  size_t used = 0;
  for (;;) {
    if (input_.size() - used < 2) break;
    size_t length = (static_cast<uint8_t>(input_[used]) << 8) | static_cast<uint8_t>(input_[used + 1]);
    if (length > limits.maxTcpRequest) return Teardown();
    if (input_.size() - used < length + 2) break;
    std::string_view request = std::string_view(input_).substr(used + 2, length);
    used += length + 2;
    std::string reply;
    if (AllowRequest()) reply = listener_->Server().ProcessQuery(request);
    // The frame's length field caps a reply at 65535 bytes.
    reply = TruncateDnsReply(reply, 65535);
    if (reply.empty() || output_.size() > limits.maxTcpBacklog) return Teardown();
    bool wasEmpty = output_.empty();
    output_.push_back(static_cast<char>((reply.size() >> 8) & 0xFF));
    output_.push_back(static_cast<char>(reply.size() & 0xFF));
    output_ += reply;
    // Offered at once, so a reply is on its way before a close that
    // follows the request is seen; what the socket leaves waits for
    // OnWritable.
    if (wasEmpty) {
      OnWritable();
      if (!output_.empty()) socket_->RequestWritable();
    }
    ArmIdleTimer();
  }
  input_.erase(0, used);
}

void DnsTcpConnection::OnWritable() {
  if (destroyed_ || output_.empty()) return;
  const uint32_t size = static_cast<uint32_t>(output_.size());
  output_ = socket_->Send(std::move(output_), size);
}

}  // namespace bh
