#pragma once
// A datagram socket connected to one peer, made from a socket that talks to
// any peer (the relay of a SOCKS5 proxy): it sends every datagram to the
// peer and passes on only the datagrams that come from it. The peer is an
// address, or a host name with its port that the proxy resolves. Main
// thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/Value.h"
#include "net/route/SocksUdp.h"
#include "net/socket/IMessageSocket.h"
#include "net/NetIds.h"

namespace bh {

class PeerBoundMessageSocket : public ObjectImpl<ObjectImplRoot, IMessageSocket, IProp> {
 public:
  static constexpr uint32_t kAnySourceKey = ids::kAnySource;
  static constexpr uint32_t kNameTargetsKey = ids::kNameTargets;
  static constexpr uint32_t kDataKey = ids::kData;

  void* Cast(InterfaceId id) override;
  PackedAddress GetLocalAddress() override { return inner_ ? inner_->GetLocalAddress() : PackedAddress(); }
  PackedAddress GetRemoteAddress() override { return peer_; }
  void SetUser(IObj* user) override { user_ = CastTo<IMessageSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override {
    if (inner_) inner_->RequestWritable();
  }

  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

 protected:
  PeerBoundMessageSocket() : link_(*this) {}
  ~PeerBoundMessageSocket();

 private:
  friend InterfacePtr<IMessageSocket> CreatePeerBoundMessageSocket(InterfacePtr<IMultiPointMessageSocket>,
                                                                   const std::string&, uint32_t, bool);
  class Link final : public IMultiPointMessageSocketUser {
   public:
    explicit Link(PeerBoundMessageSocket& socket) : socket_(socket) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override { socket_.Self()->AddRef(); }
    void Release() override { socket_.Self()->Release(); }
    void OnClosed(NetErrorCode code) override;
    std::string OnMessage(const PackedAddress& sender, std::string&& bytes) override;
    void OnWritable() override {
      if (socket_.user_) socket_.user_->OnWritable();
    }

   private:
    PeerBoundMessageSocket& socket_;
  };
  IObj* Self() { return ObjectImplRoot::Identity(); }

  Link link_;
  InterfacePtr<IMultiPointMessageSocket> inner_;
  IMessageSocketUser* user_ = nullptr;
  std::string peer_;
  bool anySource_ = false;
  Value data_;
};

// `peerText` is a packed address, or (host mode) a host name, which then
// goes with `port` to the proxy as a name.
InterfacePtr<IMessageSocket> CreatePeerBoundMessageSocket(InterfacePtr<IMultiPointMessageSocket> inner,
                                                          const std::string& peerText, uint32_t port, bool hostMode);

using RoutedMessageDone = std::function<void(InterfacePtr<IMessageSocket> socket, NetErrorCode code)>;

// A UDP socket connected to `peer`, plain or through the SOCKS5 relay of the
// route settings. `notes` hears the proxy's steps (its onResolving and
// onAddress are not used here).
std::function<void()> ConnectRoutedUdp(PropertyMap routeSettings, uint32_t proxyFamily,
                                       const PackedAddress& localAddress4, const PackedAddress& localAddress6,
                                       const PackedAddress& peer, RoutedUdpNotifications notes,
                                       RoutedMessageDone onDone);

// The same for a host and port: an address text is used as it is; with a
// proxy whose "resolving" is set the name goes to the proxy; otherwise the
// name is looked up here first (onResolving, then onAddress with the
// address).
std::function<void()> ConnectRoutedUdpHost(PropertyMap routeSettings, uint32_t proxyFamily,
                                           const PackedAddress& localAddress4, const PackedAddress& localAddress6,
                                           const std::string& host, uint16_t port, uint32_t targetFamily,
                                           uint32_t lookupPriority, RoutedUdpNotifications notes,
                                           RoutedMessageDone onDone);

}  // namespace bh
