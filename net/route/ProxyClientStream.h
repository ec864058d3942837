#pragma once
// Speaks a proxy's own protocol over a connected socket to the proxy: SOCKS4
// (SOCKS4a for a target given by name), SOCKS5 with optional user name and
// password (RFC 1928, RFC 1929) or HTTP CONNECT, chosen by the route
// settings. It asks for a TCP connection to the target, reads the answer and
// reports once; afterwards it is a plain stream to the target.
//
// Main thread only. The completion is never called inside the starting
// call. The cancel callable closes the stream: before the end of the
// handshake the completion is then never called.
#include <cstdint>
#include <functional>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/DefaultFaces.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/PropertyMap.h"
#include "net/address/PackedAddress.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketEventSink.h"
#include "net/NetIds.h"

namespace bh {

using ProxyCompletion = std::function<void(InterfacePtr<IStrmSocket> stream, NetErrorCode code)>;
using ProxyAddressCallback = std::function<void(const PackedAddress& address)>;

// Seconds a proxy handshake may take (3..600, default 15).
extern uint32_t g_proxyNegotiateTimeoutSeconds;

class ProxyClientStream : public ObjectImpl<ObjectImplRoot, IStrmSocket, ForwardedProperties> {
 public:
  static constexpr size_t kMaxHttpReplyBytes = 16384;

  enum class State : uint8_t {
    kCreated,
    kSocks4Reply,
    kSocks5Method,
    kSocks5Auth,
    kSocks5Connect,
    kHttpReply,
    kConnected,
  };

  void* Cast(InterfaceId id) override;

  // ISocket / IStrmSocket
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override { return targetAddress_; }
  void SetUser(IObj* user) override { user_ = CastTo<IStrmSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override;

 protected:
  ProxyClientStream() : link_(*this, *Self()) {}
  ~ProxyClientStream();
  // Properties are the inner socket's.
  IObj* PropertyTarget() const override { return Inner(); }

 private:
  friend std::function<void()> StartProxyHandshake(InterfacePtr<IStrmSocket>, PropertyMap, PackedAddress, std::string,
                                                   int32_t, ProxyAddressCallback, ProxyCompletion);

  using Sink = SocketEventSink<ProxyClientStream, IStrmSocket>;
  friend Sink;

  // The inner stream's events.
  void OnSocketClosed(Sink& link, NetErrorCode code);
  void OnSocketReceived(Sink&, std::string&& bytes) { OnReceived(std::move(bytes)); }
  void OnSocketWritable(Sink& link);
  uint32_t SocketPendingOutput(Sink& link);

  bool InProgress() const { return static_cast<bool>(completion_); }
  void OnReceived(std::string&& bytes);
  // Reads the buffered reply; false when it waits for more.
  void ReadReply();
  void SendHandshake(std::string bytes);
  void PostFailure(NetErrorCode code);
  void Fail(NetErrorCode code);
  void ReportAddress();
  void Complete();
  std::string Socks5ConnectRequest(NetErrorCode& code) const;
  IObj* Self() { return ObjectImplRoot::Identity(); }
  IStrmSocket* Inner() const { return link_.Socket(); }

  State state_ = State::kCreated;
  IStrmSocketUser* user_ = nullptr;
  ProxyCompletion completion_;
  ProxyAddressCallback addressCallback_;
  std::string receiveBuffer_;
  std::string sendBuffer_;
  PropertyMap settings_;
  PackedAddress targetAddress_;
  std::string targetHost_;
  int32_t targetPort_ = 0;
  std::function<void()> pendingFailure_;
  // The stream as the inner socket's user, holding it; its references are
  // the stream's.
  CountedSocketEventSink<ProxyClientStream, IStrmSocket> link_;
};

// Starts the handshake on `inner` (taken over). The target is an address
// (6 or 18 bytes; host empty) or a host name and port (address empty).
std::function<void()> StartProxyHandshake(InterfacePtr<IStrmSocket> inner, PropertyMap settings,
                                          PackedAddress targetAddress, std::string targetHost, int32_t targetPort,
                                          ProxyAddressCallback addressCallback, ProxyCompletion completion);

// The handshake under the "proxy_negotiate_timeout" limit: when it has not
// ended by then, the stream is closed and the completion hears "Connection
// timed out".
std::function<void()> ConnectViaProxyToAddress(InterfacePtr<IStrmSocket> inner, PropertyMap settings,
                                               const PackedAddress& targetAddress, ProxyCompletion completion);
std::function<void()> ConnectViaProxyToHost(InterfacePtr<IStrmSocket> inner, PropertyMap settings,
                                            const std::string& targetHost, int32_t targetPort,
                                            ProxyAddressCallback addressCallback, ProxyCompletion completion);

void DeclareProxySettings();

}  // namespace bh
