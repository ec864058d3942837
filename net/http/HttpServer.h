#pragma once
// The HTTP server of one listen socket: it accepts connections under its
// concurrency and rate limits, makes an HttpServerConnection for each,
// keeps track of them, and stops on request or when the listen socket
// fails.
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/Value.h"
#include "net/http/IHTTPServerSocket.h"
#include "net/limit/RateCounter.h"
#include "net/socket/IListeningSocket.h"

namespace bh {

class HttpServerConnection;

class HttpServer : public ObjectImpl<ObjectImplRoot, IHTTPServerSocket, IProp> {
 public:
  // How often the limiters' rules are copied from the settings.
  static constexpr uint64_t kRuleRefreshMs = 15000;

  void* Cast(InterfaceId id) override;

  // ISocket: the listen socket's addresses; SetUser sets the receiver.
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override;
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override { return receiver_; }
  void Close() override { Stop(); }

  // IHTTPServerSocket
  void Stop() override;
  void StopGracefully() override;
  void StopWaiting() override;

  // IProp: the listen socket's.
  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

  // For the connections.
  IHTTPServerSocketUser* Receiver() const noexcept { return receiver_; }
  const HttpWrapFunction& Wrap() const noexcept { return wrap_; }
  // The connection that goes on with a kept-alive stream, or null when the
  // server has stopped or the rate limiters refuse (the stream is then
  // closed and the address's counts lowered). The new connection takes
  // over the timed task of `previous`, the one that hands the stream over.
  InterfacePtr<HttpServerConnection> HandOverConnection(InterfacePtr<IStrmSocket> stream,
                                                         const PackedAddress& clientAddress,
                                                         HttpServerConnection& previous);
  // A connection has passed its request on: the waiting list lets it go.
  void Dispatched(HttpServerConnection& connection);
  // A connection has closed: out of both lists, and a graceful stop ends
  // with the last one.
  void Remove(HttpServerConnection& connection);
  void LowerCounts(const PackedAddress& clientAddress);

  size_t ConnectionCount() const noexcept { return connections_.size(); }
  size_t WaitingCount() const noexcept { return waiting_.size(); }
  // Open connections counted for the address's own key.
  uint32_t CountFor(const PackedAddress& clientAddress) const;
  // Whether the listen socket's events keep the server alive.
  bool HeldByListenSocket() const noexcept { return listenEvents_.Holding(); }

 protected:
  HttpServer(InterfacePtr<IListeningSocket> listenSocket, HttpWrapFunction wrap);
  ~HttpServer();

 private:
  friend InterfacePtr<IHTTPServerSocket> CreateHttpServer(InterfacePtr<IListeningSocket>, HttpWrapFunction);

  // The listen socket's user. While the listen socket runs it holds the
  // server, so a server keeps serving after its owner lets go and ends
  // when it is stopped or its listen socket fails; every path that closes
  // the listen socket lets the hold go, so no cycle outlives the socket.
  // A member of the server, so its back reference never outlives it.
  class ListenEvents final : public IListeningSocketUser {
   public:
    explicit ListenEvents(HttpServer& server) : server_(server) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override { server_.Self()->AddRef(); }
    void Release() override { server_.Self()->Release(); }
    void OnClosed(NetErrorCode code) override { server_.OnListenClosed(code); }
    void OnAccepted(InterfacePtr<ISocket> connection) override { server_.AcceptConnection(std::move(connection)); }

    void Hold() { hold_ = InterfacePtr<IObj>(server_.Self()); }
    // The caller keeps the server alive across the release.
    InterfacePtr<IObj> TakeHold() { return std::move(hold_); }
    bool Holding() const noexcept { return bool(hold_); }

   private:
    HttpServer& server_;
    InterfacePtr<IObj> hold_;
  };

  IObj* Self() { return ObjectImplRoot::Identity(); }
  void AcceptConnection(InterfacePtr<ISocket> socket);
  // Refreshes the rules when due, then asks all four limiters; records the
  // admission when they agree.
  bool Admit(const PackedAddress& address);
  InterfacePtr<HttpServerConnection> AddConnection(InterfacePtr<ISocket> socket, const PackedAddress& address,
                                                   bool accepted, HttpServerConnection* previous = nullptr);
  void CloseListenSocket();
  void TerminateAll(bool waitingOnly);
  void OnListenClosed(NetErrorCode code);
  void FinishGracefulStop();

  std::list<HttpServerConnection*> connections_;
  std::list<InterfacePtr<HttpServerConnection>> waiting_;
  std::map<std::string, uint32_t> perAddress_;
  std::map<std::string, uint32_t> perNarrow_;
  std::map<std::string, uint32_t> perWide_;
  AddressRateLimiter limiter_;
  uint64_t ruleTimeMs_ = 0;
  bool rulesLoaded_ = false;
  ListenEvents listenEvents_;
  InterfacePtr<IListeningSocket> listen_;
  bool stopping_ = false;
  IHTTPServerSocketUser* receiver_ = nullptr;
  HttpWrapFunction wrap_;
};

}  // namespace bh
