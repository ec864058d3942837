#include "net/route/PeerBoundMessageSocket.h"

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"
#include "net/resolve/Resolver.h"
#include "net/route/RoutedConnection.h"
#include "net/route/SocksUdp.h"
#include "net/socket/UdpSocket.h"
#include "files/jobs/CancelHandle.h"

namespace bh {
namespace {

uint32_t KeyId(const Value& key) {
  if (key.Type() == ValueType::UInt64 && (key.AsUInt64() >> 32) != 0) return 0;
  if (key.Type() == ValueType::Int64 && (static_cast<uint64_t>(key.AsInt64()) >> 32) != 0) return 0;
  return ValueLow32(key);
}

}  // namespace

InterfacePtr<IMessageSocket> CreatePeerBoundMessageSocket(InterfacePtr<IMultiPointMessageSocket> inner,
                                                          const std::string& peerText, uint32_t port, bool hostMode) {
  auto* made = new RefCounted<PeerBoundMessageSocket>();
  InterfacePtr<IMessageSocket> result(static_cast<IMessageSocket*>(made));
  made->peer_ = peerText.substr(0, 250);
  if (hostMode) {
    if (IProp* props = CastTo<IProp>(inner.Get())) {
      props->Set(Value(PeerBoundMessageSocket::kNameTargetsKey), Value(int32_t{1}));
    }
    made->peer_ += static_cast<char>((port >> 8) & 0xFF);
    made->peer_ += static_cast<char>(port & 0xFF);
  }
  made->inner_ = std::move(inner);
  if (made->inner_) made->inner_->SetUser(&made->link_);
  return result;
}

PeerBoundMessageSocket::~PeerBoundMessageSocket() { Close(); }

void* PeerBoundMessageSocket::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IMessageSocket*>(this));
  if (id == IObj::kId) return static_cast<IProp*>(this);
  return ObjectImpl::Cast(id);
}

void* PeerBoundMessageSocket::Link::Cast(InterfaceId id) {
  return id == IMultiPointMessageSocketUser::kId || id == ISocketUser::kId || id == IObj::kId
             ? static_cast<IMultiPointMessageSocketUser*>(this)
             : nullptr;
}

void PeerBoundMessageSocket::Close() {
  user_ = nullptr;
  if (!inner_) return;
  InterfacePtr<IMultiPointMessageSocket> inner = std::move(inner_);
  inner_ = nullptr;
  inner->SetUser(nullptr);
  inner->Close();
}

std::string PeerBoundMessageSocket::Send(std::string&& bytes) {
  if (bytes.size() >= 65536 || !inner_) return {};
  return inner_->SendTo(peer_, std::move(bytes));
}

void PeerBoundMessageSocket::Link::OnClosed(NetErrorCode code) {
  InterfacePtr<IObj> hold(socket_.Self());
  if (socket_.inner_) {
    socket_.inner_->SetUser(nullptr);
    socket_.inner_ = nullptr;
  }
  IMessageSocketUser* user = socket_.user_;
  socket_.user_ = nullptr;
  if (code == neterr::kConnectionReset || code == neterr::kConnectionRefused) code = neterr::kProxyRefusedUdp;
  if (code == 0) code = neterr::kNetworkReset;
  if (user) user->OnClosed(code);
}

std::string PeerBoundMessageSocket::Link::OnMessage(const PackedAddress& sender, std::string&& bytes) {
  if (!socket_.anySource_ && sender != socket_.peer_) return std::move(bytes);
  if (socket_.user_) socket_.user_->OnMessage(std::move(bytes));
  return {};
}

Value PeerBoundMessageSocket::Get(const Value& key) { return KeyId(key) == kDataKey ? data_ : Value(); }

const Value& PeerBoundMessageSocket::GetRef(const Value& key) {
  return KeyId(key) == kDataKey ? data_ : PropertyMap::EmptyValue();
}

void PeerBoundMessageSocket::ForEach(uint32_t, const Visitor& visitor) {
  if (!data_.IsEmpty()) visitor(Value(kDataKey), data_);
}

Value PeerBoundMessageSocket::Set(const Value& key, Value value) {
  const uint32_t id = KeyId(key);
  if (id == kDataKey) return std::exchange(data_, std::move(value));
  if (id != kAnySourceKey) return Value();
  if (IProp* props = CastTo<IProp>(inner_.Get())) props->Set(key, value);
  const bool previous = anySource_;
  anySource_ = value.IsTrue();
  return Value(int32_t{previous ? 1 : 0});
}

std::function<void()> ConnectRoutedUdp(PropertyMap routeSettings, uint32_t proxyFamily,
                                       const PackedAddress& localAddress4, const PackedAddress& localAddress6,
                                       const PackedAddress& peer, RoutedUdpNotifications notes,
                                       RoutedMessageDone onDone) {
  if (!routeSettings.GetById(kRouteProtocolKey).IsTrue()) {
    const PackedAddress local = IsPackedIpv6(peer) ? localAddress6 : localAddress4;
    return PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [local, peer, onDone] {
      UdpOpenResult<IMessageSocket> opened = UdpConnect(local, peer);
      onDone(std::move(opened.socket), opened.code);
    });
  }
  return OpenRoutedUdp(
      std::move(routeSettings), proxyFamily, localAddress4, localAddress6, IsPackedIpv6(peer) ? BH_ID("6") : BH_ID("4"),
      std::move(notes),
      [peer, onDone](InterfacePtr<IMultiPointMessageSocket> relay, NetErrorCode code) {
        if (code != 0) return onDone(nullptr, code);
        onDone(CreatePeerBoundMessageSocket(std::move(relay), peer, 0, false), 0);
      });
}

std::function<void()> ConnectRoutedUdpHost(PropertyMap routeSettings, uint32_t proxyFamily,
                                           const PackedAddress& localAddress4, const PackedAddress& localAddress6,
                                           const std::string& host, uint16_t port, uint32_t targetFamily,
                                           uint32_t lookupPriority, RoutedUdpNotifications notes,
                                           RoutedMessageDone onDone) {
  const PackedAddress literal = ParseAddress(host, port);
  if (!literal.empty()) {
    return ConnectRoutedUdp(std::move(routeSettings), proxyFamily, localAddress4, localAddress6, literal,
                            std::move(notes), std::move(onDone));
  }
  if (routeSettings.GetById(kRouteResolvingKey).IsTrue()) {
    return OpenRoutedUdp(
        std::move(routeSettings), proxyFamily, localAddress4, localAddress6, BH_ID("4"), std::move(notes),
        [host, port, onDone](InterfacePtr<IMultiPointMessageSocket> relay, NetErrorCode code) {
          if (code != 0) return onDone(nullptr, code);
          onDone(CreatePeerBoundMessageSocket(std::move(relay), host, port, true), 0);
        });
  }
  CancelSlotPtr slot = MakeCancelSlot();
  auto cancelled = std::make_shared<bool>(false);
  notes.onResolving();
  slot->Set(ResolveHost(
      host, targetFamily != 0 ? targetFamily : kIpMode64, lookupPriority,
      [slot, cancelled, routeSettings = std::move(routeSettings), proxyFamily, localAddress4, localAddress6, port,
       notes = std::move(notes), onDone](const PackedAddress& address, NetErrorCode code) mutable {
        slot->Clear();
        if (code != 0) return onDone(nullptr, code);
        slot->Set([cancelled] { *cancelled = true; });
        notes.onAddress(address);
        if (*cancelled) return;
        slot->Clear();
        slot->Set(ConnectRoutedUdp(std::move(routeSettings), proxyFamily, localAddress4, localAddress6,
                                   WithPort(address, port), std::move(notes), std::move(onDone)));
      }));
  return CancelHandle(slot);
}

}  // namespace bh
