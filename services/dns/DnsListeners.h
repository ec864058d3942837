#pragma once
// The DNS server's UDP and TCP listeners and its TCP connections. Main
// thread only (the socket layer delivers every event there). A listener
// opens its socket while running, once the wall clock has been seen
// advancing steadily (so that the rate limits and time-outs start from
// sensible times after a clock step), retries a failed open after a pause
// and a socket error after a shorter one, and reports the last failure in
// Error().
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/lifetime/InterfacePtr.h"
#include "core/lifetime/LifetimeGuard.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/address/PackedAddress.h"
#include "net/limit/RateCounter.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/IMessageSocket.h"
#include "net/socket/IBufferedSocket.h"

namespace bh {

class DnsServer;

// Places for connections, counted per key in four counters, each with its
// own limit. A key is present only while it holds places.
class ConnectionSlots {
 public:
  using Release = std::function<void()>;
  using Take = std::function<Release()>;
  explicit ConnectionSlots(const uint64_t (&limits)[4]);
  ~ConnectionSlots();

  // A callable that takes a place for `key` in all four counters and
  // answers the callable that gives them back, or an empty callable when a
  // counter has no room for the key.
  Take Acquire(const std::string& key);
  // The same for one counter.
  Take AcquireOne(size_t counter, const std::string& key);
  uint64_t Count(size_t counter, const std::string& key) const;

 private:
  struct Counter {
    uint64_t limit = 0;
    std::map<std::string, uint64_t> inUse;
  };
  Release TakeOne(size_t counter, const std::string& key);
  std::shared_ptr<Counter> counters_[4];
};

class DnsListener {
 public:
  enum class Protocol { Udp, Tcp };

  DnsListener(DnsServer& server, Protocol protocol, PackedAddress address);
  virtual ~DnsListener();
  DnsListener(const DnsListener&) = delete;
  DnsListener& operator=(const DnsListener&) = delete;

  void SetRunning(bool running);
  bool IsListening() const noexcept { return listening_; }
  // Called whenever Error() may have changed.
  void SetErrorObserver(std::function<void()> observer) { errorObserver_ = std::move(observer); }
  // The text of the last failure; empty while listening.
  const std::string& Error() const noexcept { return error_; }
  const PackedAddress& Address() const noexcept { return address_; }
  // The bound address, with the port the system chose for port 0.
  PackedAddress BoundAddress() const;

 protected:
  DnsServer& server_;
  const char* Word() const noexcept { return protocol_ == Protocol::Udp ? "UDP" : "TCP"; }
  void OnSocketError(NetErrorCode code);
  virtual NetErrorCode Open() = 0;
  virtual void CloseSocket() = 0;
  virtual PackedAddress SocketAddress() const = 0;

 private:
  void StartListening();
  void Stop();
  void Retry(int64_t delayMs);
  void SetError(std::string text);
  void GiveBackPortMapping();

  Protocol protocol_;
  PackedAddress address_;
  bool running_ = false;
  bool listening_ = false;
  std::string error_;
  std::function<void()> errorObserver_;
  std::function<void()> portMapping_;
  // The pause before the next try to listen. Cancelled in the destructor:
  // as a base-class member it would go only after the derived listener.
  LifetimeGuard retry_;
};

class DnsUdpListener final : public DnsListener, private IMultiPointMessageSocketUser {
 public:
  DnsUdpListener(DnsServer& server, PackedAddress address);
  ~DnsUdpListener() override;

  size_t QueuedReplies() const noexcept { return queue_.size(); }

 private:
  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override;
  std::string OnMessage(const PackedAddress& sender, std::string&& bytes) override;
  void OnWritable() override;

  NetErrorCode Open() override;
  void CloseSocket() override;
  PackedAddress SocketAddress() const override;

  InterfacePtr<IMultiPointMessageSocket> socket_;
  AddressRateLimiter limiter_;
  std::deque<std::pair<PackedAddress, std::string>> queue_;
};

class DnsTcpListener final : public DnsListener, private IListeningSocketUser {
 public:
  DnsTcpListener(DnsServer& server, PackedAddress address);
  ~DnsTcpListener() override;

  // The listener's tree object, whose children its connections become;
  // null detaches (the connections are then gone already).
  void SetObject(IObj* object) noexcept { object_ = object; }
  size_t ConnectionCount() const;

  DnsServer& Server() noexcept { return server_; }
  bool AllowRequest(const PackedAddress& peer);

 private:
  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override;
  void OnAccepted(InterfacePtr<ISocket> connection) override;

  NetErrorCode Open() override;
  void CloseSocket() override;
  PackedAddress SocketAddress() const override;
  void CloseAllConnections();

  InterfacePtr<IListeningSocket> socket_;
  AddressRateLimiter requestLimiter_;
  AddressRateLimiter connectionLimiter_;
  ConnectionSlots slots_;
  IObj* object_ = nullptr;
};

// One accepted connection, a child object of its listener's object (type
// DnsTcpConnection): length-framed requests in, framed replies out, closed
// after an idle time without a reply. Made with the properties `socket`
// (the accepted socket), `check_ratelimit` (asked before each request: 1
// allows it) and `on_destroy` (run once when the connection goes, giving
// its place back); its second set-up phase attaches the socket.
class DnsTcpConnection : public ObjectImpl<PropertyObjectBase>, private IBufferedSocketUser {
 public:
  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  // Closes the socket, gives the place back and leaves the listener; the
  // object is freed from a later task, so this is safe inside a callback.
  void Destroy(PropertyMap properties) override;

 protected:
  DnsTcpConnection();
  ~DnsTcpConnection() override;

 private:
  void OnClosed(NetErrorCode code) override;
  void OnReadable() override;
  void OnReceived(std::string&& bytes);
  void OnWritable() override;
  uint32_t PendingOutputBytes() override { return static_cast<uint32_t>(output_.size()); }

  void Teardown();
  void ArmIdleTimer();
  bool AllowRequest();

  DnsTcpListener* listener_ = nullptr;
  InterfacePtr<IBufferedSocket> socket_;
  std::string input_;
  std::string output_;
  bool destroyed_ = false;
  LifetimeGuard idle_;  // last: goes first; the idle time-out
};

}  // namespace bh
