#pragma once
// UDP through a SOCKS5 proxy (RFC 1928 UDP ASSOCIATE). The association keeps
// a TCP control connection to the proxy for as long as the relay is used;
// the relay socket wraps each datagram in the SOCKS5 UDP request header on
// the way out and checks and removes it on the way in. The association and
// the relay end together. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/PropertyMap.h"
#include "net/socket/IMessageSocket.h"
#include "net/socket/IStrmSocket.h"
#include "net/NetIds.h"

namespace bh {

using UdpAssociationCompletion =
    std::function<void(InterfacePtr<IStrmSocket> control, const PackedAddress& relay, NetErrorCode code)>;

// Greets the proxy on `inner`, authenticates when asked and requests a UDP
// association; the completion hears the control stream and the relay
// address. `ipVersionId` HashName("6") asks for an IPv6 relay. The cancel
// callable closes everything; the completion is then not called.
std::function<void()> StartSocksUdpAssociation(InterfacePtr<IStrmSocket> inner, PropertyMap settings,
                                               uint32_t ipVersionId, UdpAssociationCompletion completion);

class SocksUdpRelaySocket : public ObjectImpl<ObjectImplRoot, IMultiPointMessageSocket, IProp> {
 public:
  static constexpr uint32_t kNameTargetsKey = ids::kNameTargets;
  static constexpr uint32_t kAnySourceKey = ids::kAnySource;
  static constexpr uint32_t kAllowHostsKey = ids::kAllowHosts;
  static constexpr uint32_t kDataKey = ids::kData;

  void* Cast(InterfaceId id) override;
  PackedAddress GetLocalAddress() override { return relay_ ? relay_->GetLocalAddress() : PackedAddress(); }
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override { user_ = CastTo<IMultiPointMessageSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string SendTo(const PackedAddress& destination, std::string&& bytes) override;
  void RequestWritable() override {
    if (relay_) relay_->RequestWritable();
  }

  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

  // The relay's header taken off one datagram: the source and the payload,
  // or false when the datagram is to be dropped. Sources on this machine are
  // accepted only from a relay that is itself on this machine.
  bool Unwrap(const std::string& datagram, PackedAddress& source, std::string& payload) const;

 protected:
  SocksUdpRelaySocket() : controlLink_(*this), relayLink_(*this) {}
  ~SocksUdpRelaySocket();

 private:
  friend InterfacePtr<IMultiPointMessageSocket> CreateSocksUdpRelaySocket(InterfacePtr<IStrmSocket>,
                                                                          InterfacePtr<IMessageSocket>,
                                                                          const PackedAddress&);
  class ControlLink final : public IStrmSocketUser {
   public:
    explicit ControlLink(SocksUdpRelaySocket& socket) : socket_(socket) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override { socket_.Self()->AddRef(); }
    void Release() override { socket_.Self()->Release(); }
    void OnClosed(NetErrorCode code) override;
    void OnReceived(std::string&&) override {}
    void OnWritable() override {}
    uint32_t PendingOutputBytes() override { return 0; }

   private:
    SocksUdpRelaySocket& socket_;
  };
  class RelayLink final : public IMessageSocketUser {
   public:
    explicit RelayLink(SocksUdpRelaySocket& socket) : socket_(socket) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override { socket_.Self()->AddRef(); }
    void Release() override { socket_.Self()->Release(); }
    void OnClosed(NetErrorCode code) override;
    std::string OnMessage(std::string&& bytes) override;
    void OnWritable() override {
      if (socket_.user_) socket_.user_->OnWritable();
    }

   private:
    SocksUdpRelaySocket& socket_;
  };

  void End(NetErrorCode code);
  IObj* Self() { return ObjectImplRoot::Identity(); }

  ControlLink controlLink_;
  InterfacePtr<IStrmSocket> control_;
  RelayLink relayLink_;
  InterfacePtr<IMessageSocket> relay_;
  IMultiPointMessageSocketUser* user_ = nullptr;
  bool nameTargets_ = false;
  bool anySource_ = false;
  bool allowHosts_ = false;
  bool relayOnThisMachine_ = false;
  Value data_;
};

InterfacePtr<IMultiPointMessageSocket> CreateSocksUdpRelaySocket(InterfacePtr<IStrmSocket> control,
                                                                 InterfacePtr<IMessageSocket> relay,
                                                                 const PackedAddress& relayAddress);

// A UDP socket for any peer, routed by the route settings: a plain socket
// bound to the local address of `relayFamily` ("4" or "6"; 0 means "4"), or
// the relay of a SOCKS5 proxy. Other proxy kinds fail with "Proxy protocol
// not supported". A relay address of 0.0.0.0 (or ::) stands for the proxy's
// own address (RFC 1928 lets a server answer so).
using RoutedUdpDone = std::function<void(InterfacePtr<IMultiPointMessageSocket> socket, NetErrorCode code)>;

// The notifications of one routed UDP call, in the order they can arrive;
// they mean what they mean for a routed connection. All must be set (no-ops
// where nothing is wanted). onResolving and onAddress concern the look-up of
// a target host and are heard only by the host form of the connected socket.
struct RoutedUdpNotifications {
  std::function<void()> onResolving;
  std::function<void(const PackedAddress& address)> onAddress;
  std::function<void()> onResolvingProxy;
  std::function<void()> onConnectingProxy;
  std::function<void()> onProxyConnected;
  // The relay address the proxy gave for the association.
  std::function<void(const PackedAddress& relay)> onRelayAddress;

  // Every notification a no-op.
  static RoutedUdpNotifications Quiet();
};

std::function<void()> OpenRoutedUdp(PropertyMap routeSettings, uint32_t proxyFamily, const PackedAddress& localAddress4,
                                    const PackedAddress& localAddress6, uint32_t relayFamily,
                                    RoutedUdpNotifications notes, RoutedUdpDone onDone);

}  // namespace bh
