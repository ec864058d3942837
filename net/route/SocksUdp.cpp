#include "net/route/SocksUdp.h"

#include <memory>

#include "core/app/PostTask.h"
#include "core/lifetime/RefCounted.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"
#include "net/resolve/Resolver.h"
#include "net/route/RouteSteps.h"
#include "net/route/Socks5Reply.h"
#include "net/socket/TcpSocket.h"
#include "net/socket/UdpSocket.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/tls/TlsSession.h"

namespace bh {
namespace {

using namespace route_detail;

constexpr uint32_t kFamily4 = BH_ID("4");
constexpr uint32_t kFamily6 = BH_ID("6");
constexpr uint64_t kAssociationStepNs = 40'000'000'000ull;

// The control connection of one association; after the negotiation it only
// keeps the connection open and reports its end.
class SocksUdpAssociation : public ObjectImpl<ObjectImplRoot, IStrmSocket> {
 public:
  SocksUdpAssociation() : link_(*this) {}
  ~SocksUdpAssociation() { Close(); }

  void* Cast(InterfaceId id) override {
    if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IStrmSocket*>(this));
    return ObjectImpl::Cast(id);
  }
  PackedAddress GetLocalAddress() override { return inner_ ? inner_->GetLocalAddress() : PackedAddress(); }
  // The proxy's address: where a relay of 0.0.0.0 really is.
  PackedAddress GetRemoteAddress() override { return inner_ ? inner_->GetRemoteAddress() : PackedAddress(); }
  void SetUser(IObj* user) override { user_ = CastTo<IStrmSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override {
    completion_ = nullptr;
    user_ = nullptr;
    if (!inner_) return;
    InterfacePtr<IStrmSocket> inner = std::move(inner_);
    inner_ = nullptr;
    inner->SetUser(nullptr);
    inner->Close();
  }
  std::string Send(std::string&&) override { return {}; }
  void RequestWritable() override {}

  void Start(InterfacePtr<IStrmSocket> inner, PropertyMap settings, uint32_t ipVersionId,
             UdpAssociationCompletion completion) {
    settings_ = std::move(settings);
    ipVersionId_ = ipVersionId;
    completion_ = std::move(completion);
    inner_ = std::move(inner);
    if (!inner_) return;
    inner_->SetUser(&link_);
    sendBuffer_ = std::string("\x05\x02\x00\x02", 4);
    inner_->RequestWritable();
  }

 private:
  class Link final : public IStrmSocketUser {
   public:
    explicit Link(SocksUdpAssociation& owner) : owner_(owner) {}
    void* Cast(InterfaceId id) override {
      return id == IStrmSocketUser::kId || id == ISocketUser::kId || id == IObj::kId
                 ? static_cast<IStrmSocketUser*>(this)
                 : nullptr;
    }
    void AddRef() override { owner_.Identity()->AddRef(); }
    void Release() override { owner_.Identity()->Release(); }
    void OnClosed(NetErrorCode code) override {
      owner_.inner_ = nullptr;
      owner_.Fail(code);
    }
    void OnReceived(std::string&& bytes) override { owner_.OnReceived(std::move(bytes)); }
    void OnWritable() override {
      if (!owner_.sendBuffer_.empty() && owner_.inner_) {
        owner_.sendBuffer_ = owner_.inner_->Send(std::move(owner_.sendBuffer_));
      }
    }
    uint32_t PendingOutputBytes() override { return static_cast<uint32_t>(owner_.sendBuffer_.size()); }

   private:
    SocksUdpAssociation& owner_;
  };

  void Queue(std::string bytes) {
    sendBuffer_ += bytes;
    if (inner_) inner_->RequestWritable();
  }

  std::string AssociateRequest() const {
    if (ipVersionId_ == kFamily6) return std::string("\x05\x03\x00\x04", 4) + std::string(18, '\0');
    return std::string("\x05\x03\x00\x01", 4) + std::string(6, '\0');
  }

  void Fail(NetErrorCode code) {
    InterfacePtr<IObj> hold(Identity());
    if (completion_) {
      UdpAssociationCompletion completion = std::move(completion_);
      completion_ = nullptr;
      Close();
      completion(nullptr, {}, code == 0 ? neterr::kProxyDroppedNegotiating : code);
      return;
    }
    IStrmSocketUser* user = user_;
    user_ = nullptr;
    Close();
    if (user) user->OnClosed(code);
  }

  void OnReceived(std::string&& bytes) {
    if (!completion_) return;
    InterfacePtr<IObj> hold(Identity());
    receiveBuffer_ += bytes;
    const auto byte = [this](size_t i) { return static_cast<uint8_t>(receiveBuffer_[i]); };
    while (completion_) {
      if (state_ == 1 || state_ == 2) {
        if (receiveBuffer_.size() < 2) return;
        if (byte(0) != (state_ == 1 ? 0x05 : 0x01)) return Fail(neterr::kProxyInvalidReply);
        if (byte(1) == 0x00) {
          receiveBuffer_.erase(0, 2);
          state_ = 3;
          Queue(AssociateRequest());
          continue;
        }
        if (state_ == 1 && byte(1) == 0x02) {
          receiveBuffer_.erase(0, 2);
          const std::string login = settings_.GetById(kRouteLoginKey).GetString();
          const std::string password = settings_.GetById(kRoutePasswordKey).GetString();
          if (login.size() > 255 || password.size() > 255) return Fail(neterr::kProxyLoginTooLong);
          state_ = 2;
          Queue(std::string(1, '\x01') + static_cast<char>(login.size()) + login + static_cast<char>(password.size()) +
                password);
          continue;
        }
        return Fail(state_ == 1 ? neterr::kProxyAuthMethodNotSupported : neterr::kProxyAuthFailed);
      }
      if (receiveBuffer_.size() < 4) return;
      if (byte(0) != 0x05) return Fail(neterr::kProxyInvalidReply);
      if (const NetErrorCode refused = Socks5ReplyError(byte(1))) return Fail(refused);
      size_t length = 0;
      if (byte(3) == 0x01) {
        length = 10;
      } else if (byte(3) == 0x04) {
        length = 22;
      } else if (byte(3) == 0x03) {
        return Fail(neterr::kProxyNoRemoteIp);
      } else {
        return Fail(neterr::kProxyCouldNotResolve);
      }
      if (receiveBuffer_.size() < length) return;
      PackedAddress relay = receiveBuffer_.substr(4, length - 4);
      receiveBuffer_.clear();
      state_ = 4;
      UdpAssociationCompletion completion = std::move(completion_);
      completion_ = nullptr;
      settings_.clear();
      completion(InterfacePtr<IStrmSocket>(static_cast<IStrmSocket*>(this)), relay, 0);
      if (user_ == nullptr) Close();
      return;
    }
  }

  IObj* Identity() { return ObjectImplRoot::Identity(); }

  int state_ = 1;
  IStrmSocketUser* user_ = nullptr;
  UdpAssociationCompletion completion_;
  std::string receiveBuffer_;
  std::string sendBuffer_;
  PropertyMap settings_;
  uint32_t ipVersionId_ = 0;
  Link link_;
  InterfacePtr<IStrmSocket> inner_;
};

// A loopback address: 127.0.0.0/8 or ::1.
bool IsOnThisMachine(const PackedAddress& address) {
  if (IsPackedIpv4(address)) return static_cast<uint8_t>(address[0]) == 127;
  return IsPackedIpv6(address) && address.compare(0, 16, std::string(15, '\0') + '\x01') == 0;
}

bool IsUnspecified(const PackedAddress& address) {
  if (address.size() < 3) return false;
  return address.substr(0, address.size() - 2).find_first_not_of('\0') == std::string::npos;
}

uint32_t FlagKey(const Value& key) {
  if (key.Type() == ValueType::UInt64 && (key.AsUInt64() >> 32) != 0) return 0;
  if (key.Type() == ValueType::Int64 && (static_cast<uint64_t>(key.AsInt64()) >> 32) != 0) return 0;
  return ValueLow32(key);
}

}  // namespace

std::function<void()> StartSocksUdpAssociation(InterfacePtr<IStrmSocket> inner, PropertyMap settings,
                                               uint32_t ipVersionId, UdpAssociationCompletion completion) {
  auto* made = new RefCounted<SocksUdpAssociation>();
  InterfacePtr<IStrmSocket> stream(static_cast<IStrmSocket*>(made));
  made->Start(std::move(inner), std::move(settings), ipVersionId, std::move(completion));
  return [stream] { stream->Close(); };
}

InterfacePtr<IMultiPointMessageSocket> CreateSocksUdpRelaySocket(InterfacePtr<IStrmSocket> control,
                                                                 InterfacePtr<IMessageSocket> relay,
                                                                 const PackedAddress& relayAddress) {
  auto* made = new RefCounted<SocksUdpRelaySocket>();
  InterfacePtr<IMultiPointMessageSocket> result(static_cast<IMultiPointMessageSocket*>(made));
  made->relayOnThisMachine_ = IsOnThisMachine(relayAddress);
  made->control_ = std::move(control);
  if (made->control_) made->control_->SetUser(&made->controlLink_);
  made->relay_ = std::move(relay);
  if (made->relay_) made->relay_->SetUser(&made->relayLink_);
  return result;
}

SocksUdpRelaySocket::~SocksUdpRelaySocket() { Close(); }

void* SocksUdpRelaySocket::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IMultiPointMessageSocket*>(this));
  if (id == IObj::kId) return static_cast<IProp*>(this);
  return ObjectImpl::Cast(id);
}

void* SocksUdpRelaySocket::ControlLink::Cast(InterfaceId id) {
  return id == IStrmSocketUser::kId || id == ISocketUser::kId || id == IObj::kId ? static_cast<IStrmSocketUser*>(this)
                                                                                 : nullptr;
}

void* SocksUdpRelaySocket::RelayLink::Cast(InterfaceId id) {
  return id == IMessageSocketUser::kId || id == ISocketUser::kId || id == IObj::kId
             ? static_cast<IMessageSocketUser*>(this)
             : nullptr;
}

void SocksUdpRelaySocket::Close() {
  user_ = nullptr;
  if (control_) {
    InterfacePtr<IStrmSocket> control = std::move(control_);
    control_ = nullptr;
    control->SetUser(nullptr);
    control->Close();
  }
  if (relay_) {
    InterfacePtr<IMessageSocket> relay = std::move(relay_);
    relay_ = nullptr;
    relay->SetUser(nullptr);
    relay->Close();
  }
}

void SocksUdpRelaySocket::End(NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  IMultiPointMessageSocketUser* user = user_;
  Close();
  if (user) user->OnClosed(code);
}

void SocksUdpRelaySocket::ControlLink::OnClosed(NetErrorCode code) {
  if (socket_.control_) {
    socket_.control_->SetUser(nullptr);
    socket_.control_ = nullptr;
  }
  socket_.End(code == 0 ? neterr::kProxyDropped : code);
}

void SocksUdpRelaySocket::RelayLink::OnClosed(NetErrorCode code) {
  if (socket_.relay_) {
    socket_.relay_->SetUser(nullptr);
    socket_.relay_ = nullptr;
  }
  if (code == neterr::kConnectionReset || code == neterr::kConnectionRefused) code = neterr::kProxyRefusedUdp;
  if (code == 0) code = neterr::kNetworkReset;
  socket_.End(code);
}

std::string SocksUdpRelaySocket::SendTo(const PackedAddress& destination, std::string&& bytes) {
  if (bytes.size() > 65535 || !relay_) return {};
  std::string header("\x00\x00\x00", 3);
  if (nameTargets_ || anySource_) {
    if (destination.size() < 2 || destination.size() > 252) return {};
    header += '\x03';
    header += static_cast<char>(destination.size() - 2);
    header += destination;
  } else if (destination.size() < 22) {
    if (IsPackedIpv4(destination)) {
      header += '\x01';
    } else if (IsPackedIpv6(destination)) {
      header += '\x04';
    } else {
      return {};
    }
    header += destination;
  } else {
    if (!allowHosts_ || destination.size() > 272) return {};
    header += '\x03';
    header += static_cast<char>(destination.size() - 22);
    header += destination.substr(20);
  }
  std::string rest = relay_->Send(header + bytes);
  return rest;
}

bool SocksUdpRelaySocket::Unwrap(const std::string& datagram, PackedAddress& source, std::string& payload) const {
  if (datagram.size() <= 5 || datagram[0] != 0 || datagram[1] != 0 || datagram[2] != 0) return false;
  const auto type = static_cast<uint8_t>(datagram[3]);
  if (type == 0x03) {
    if (!nameTargets_ && !anySource_ && !allowHosts_) return false;
    const size_t n = static_cast<uint8_t>(datagram[4]);
    if (datagram.size() < n + 7) return false;
    source = (allowHosts_ ? std::string(20, '\0') : std::string()) + datagram.substr(5, n + 2);
    payload = datagram.substr(n + 7);
    return true;
  }
  if (type != 0x01 && type != 0x04) return false;
  if (nameTargets_ && !anySource_) return false;
  const size_t length = type == 0x01 ? 6 : 18;
  if (datagram.size() < 4 + length) return false;
  source = datagram.substr(4, length);
  // A remote relay has no business speaking for this machine's own
  // services; a relay on this machine forwards them legitimately.
  if (IsOnThisMachine(source)) {
    if (!relayOnThisMachine_ || PackedPort(source) == 0) return false;
  } else if (!IsUsableAddress(source) || IsMulticastAddress(source)) {
    return false;
  }
  payload = datagram.substr(4 + length);
  return true;
}

std::string SocksUdpRelaySocket::RelayLink::OnMessage(std::string&& bytes) {
  PackedAddress source;
  std::string payload;
  if (!socket_.Unwrap(bytes, source, payload) || !socket_.user_) return {};
  InterfacePtr<IObj> hold(socket_.Self());
  socket_.user_->OnMessage(source, std::move(payload));
  return {};
}

Value SocksUdpRelaySocket::Get(const Value& key) { return FlagKey(key) == kDataKey ? data_ : Value(); }

const Value& SocksUdpRelaySocket::GetRef(const Value& key) {
  return FlagKey(key) == kDataKey ? data_ : PropertyMap::EmptyValue();
}

void SocksUdpRelaySocket::ForEach(uint32_t, const Visitor& visitor) {
  if (!data_.IsEmpty()) visitor(Value(kDataKey), data_);
}

Value SocksUdpRelaySocket::Set(const Value& key, Value value) {
  const uint32_t id = FlagKey(key);
  if (id == kDataKey) return std::exchange(data_, std::move(value));
  bool* flag = id == kNameTargetsKey  ? &nameTargets_
               : id == kAnySourceKey  ? &anySource_
               : id == kAllowHostsKey ? &allowHosts_
                                      : nullptr;
  if (flag == nullptr) return Value();
  const bool previous = *flag;
  *flag = value.IsTrue();
  return Value(int32_t{previous ? 1 : 0});
}

namespace {

// The step that runs once the connection to the proxy is up (and secured
// when the route asks for TLS): obtains the association and builds the
// relay socket over its control stream and the relay address.
void StartUdpRelay(const RoutedRef& routed, const StepRef& step, InterfacePtr<IStrmSocket> control,
                   uint32_t relayFamily, std::function<void(const PackedAddress&)> onRelayAddress) {
  step->operationCancel = StartSocksUdpAssociation(
      std::move(control), routed->settings, relayFamily,
      [routed, step, onRelayAddress](InterfacePtr<IStrmSocket> stream, const PackedAddress& relayGiven,
                                     NetErrorCode code) {
        if (!EndStep(routed, step)) return;
        if (code != 0) return ReportSocket(routed, nullptr, code);
        PackedAddress relay = relayGiven;
        if (!IsPackedIpv4(relay) && !IsPackedIpv6(relay))
          return ReportSocket(routed, nullptr, neterr::kProxyBindFailed);
        // RFC 1928: a relay of 0.0.0.0 (or ::) means the proxy's own
        // address, with the port the proxy gave.
        if (IsUnspecified(relay)) {
          const PackedAddress proxy = stream->GetRemoteAddress();
          if (proxy.size() == relay.size()) relay = WithPort(proxy, PackedPort(relay));
        }
        const uint32_t expected = routed->proxyFamily;
        if ((IsPackedIpv4(relay) && expected == kFamily6) || (IsPackedIpv6(relay) && expected == kFamily4)) {
          return ReportSocket(routed, nullptr, neterr::kProxyBindProtocolMismatch);
        }
        onRelayAddress(relay);
        UdpOpenResult<IMessageSocket> opened = UdpConnect(IsPackedIpv6(relay) ? routed->local6 : routed->local4, relay);
        if (opened.code != 0) return ReportSocket(routed, nullptr, opened.code);
        ReportSocket(routed, InterfacePtr<ISocket>(CreateSocksUdpRelaySocket(stream, opened.socket, relay).Get()), 0);
      });
}

void ConnectUdpProxy(const RoutedRef& routed, const PackedAddress& proxy, uint32_t relayFamily,
                     std::function<void(const PackedAddress&)> onRelayAddress) {
  routed->notes.onConnectingProxy();
  const PackedAddress address =
      WithPort(proxy, static_cast<uint16_t>(ValueLow32(routed->settings.GetById(kRoutePortKey))));
  StepRef step =
      Guard(routed, uint64_t{g_proxyConnectTimeoutSeconds} * 1'000'000'000ull, neterr::kProxyConnectTimedOut);
  step->operationCancel = TcpConnect(
      IsPackedIpv6(address) ? routed->local6 : routed->local4, address,
      [routed, step, relayFamily, onRelayAddress](InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
        if (!EndStep(routed, step)) return;
        if (code != 0) {
          NetErrorCode mapped = neterr::kProxyConnectionRefused;
          if (code == neterr::kTimedOut) mapped = neterr::kProxyConnectTimedOut;
          if (code == neterr::kHostUnreachable) mapped = neterr::kProxyHostUnreachable;
          if (code == neterr::kNetworkUnreachable) mapped = neterr::kProxyNetworkUnreachable;
          return ReportSocket(routed, nullptr, mapped);
        }
        routed->notes.onProxyConnected();
        InterfacePtr<IStrmSocket> socket = WrapObject(std::move(connection));
        StepRef next = Guard(routed, kAssociationStepNs, neterr::kConnectionTimedOut);
        if (ValueLow32(routed->settings.GetById(kRouteSslKey)) == 0) {
          StartUdpRelay(routed, next, std::move(socket), relayFamily, onRelayAddress);
          return;
        }
        next->operationCancel = StartTls(
            std::move(socket), routed->settings.GetById(kRouteAddressKey).GetString(), TlsPeerCheck::kCheckHost,
            [routed, next, relayFamily, onRelayAddress](InterfacePtr<IStrmSocket> secured, NetErrorCode tls) {
              if (next->over) return;
              if (tls != 0) {
                EndStep(routed, next);
                return ReportSocket(routed, nullptr, neterr::kProxyTlsError);
              }
              StartUdpRelay(routed, next, std::move(secured), relayFamily, onRelayAddress);
            });
      });
}

}  // namespace

RoutedUdpNotifications RoutedUdpNotifications::Quiet() {
  RoutedUdpNotifications notes;
  notes.onResolving = [] {};
  notes.onAddress = [](const PackedAddress&) {};
  notes.onResolvingProxy = [] {};
  notes.onConnectingProxy = [] {};
  notes.onProxyConnected = [] {};
  notes.onRelayAddress = [](const PackedAddress&) {};
  return notes;
}

std::function<void()> OpenRoutedUdp(PropertyMap routeSettings, uint32_t proxyFamily, const PackedAddress& localAddress4,
                                    const PackedAddress& localAddress6, uint32_t relayFamily,
                                    RoutedUdpNotifications notes, RoutedUdpDone onDone) {
  std::function<void(const PackedAddress&)> onRelayAddress = std::move(notes.onRelayAddress);
  if (relayFamily == 0) relayFamily = kFamily4;
  if (proxyFamily == 0) proxyFamily = kIpMode46;
  auto done = [onDone = std::move(onDone)](InterfacePtr<ISocket> socket, NetErrorCode code) {
    onDone(InterfacePtr<IMultiPointMessageSocket>(socket.Get()), code);
  };
  const Value& protocolValue = routeSettings.GetById(kRouteProtocolKey);
  const uint32_t protocol = protocolValue.IsInteger() ? ValueLow32(protocolValue) : 0;
  if (protocol == 0) {
    PackedAddress local = relayFamily == kFamily6 ? localAddress6 : localAddress4;
    if (local.empty()) local = std::string(relayFamily == kFamily6 ? 18 : 6, '\0');
    return PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [local, done] {
      UdpOpenResult<IMultiPointMessageSocket> opened = UdpOpen(local);
      done(InterfacePtr<ISocket>(opened.socket.Get()), opened.code);
    });
  }
  if (protocol != kProxySocks5) {
    return PostCancellableTask(GetNetworkApplication().GetNormalQueue(),
                               [done] { done(nullptr, neterr::kProxyProtocolNotSupported); });
  }
  auto routed = std::make_shared<Routed>();
  routed->protocol = protocol;
  routed->settings = std::move(routeSettings);
  routed->proxyFamily = proxyFamily;
  routed->local4 = localAddress4;
  routed->local6 = localAddress6;
  routed->notes = RouteNotifications::Quiet();
  routed->notes.onResolvingProxy = std::move(notes.onResolvingProxy);
  routed->notes.onConnectingProxy = std::move(notes.onConnectingProxy);
  routed->notes.onProxyConnected = std::move(notes.onProxyConnected);
  routed->socketDone = std::move(done);
  const std::string proxyHost = routed->settings.GetById(kRouteAddressKey).GetString();
  const PackedAddress literal = ParseAddress(proxyHost, 1);
  if (!literal.empty()) {
    routed->slot->Set(
        PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [routed, literal, relayFamily, onRelayAddress] {
          routed->slot->Clear();
          ConnectUdpProxy(routed, literal, relayFamily, onRelayAddress);
        }));
    return CancelHandle(routed->slot);
  }
  routed->notes.onResolvingProxy();
  StepRef step = Guard(routed, 1'000'000'000'000'000ull, neterr::kProxyResolveTimedOut);
  step->operationCancel =
      ResolveHost(proxyHost, proxyFamily, 0,
                  [routed, step, relayFamily, onRelayAddress](const PackedAddress& address, NetErrorCode code) {
                    if (!EndStep(routed, step)) return;
                    if (code != 0 || address.empty()) {
                      return ReportSocket(routed, nullptr, neterr::kProxyHostNotFound);
                    }
                    ConnectUdpProxy(routed, address, relayFamily, onRelayAddress);
                  });
  return CancelHandle(routed->slot);
}

}  // namespace bh
