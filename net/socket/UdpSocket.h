#pragma once
// Datagram sockets on the socket-event pattern: the event thread records
// events, the event task on the main thread reads datagrams and calls the
// user. UdpSocket (UdpOpen) is bound and talks to any peer; every datagram
// carries its sender. ConnectedUdpSocket (UdpConnect) talks to one peer.
#include <cstdint>
#include <functional>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/Value.h"
#include "net/socket/IMessageSocket.h"
#include "net/socket/SocketEventState.h"
#include "net/socket/UdpSendTuner.h"

namespace bh {

// Tunables read when a socket is made (auto send buffer: at each
// measurement).
struct UdpSettings {
  uint32_t autoSendBuffer = 1;
  uint32_t portSendBuffer = 32768;
  uint32_t portReceiveBuffer = 65536;
  uint32_t connectedSendBuffer = 16384;
  uint32_t connectedReceiveBuffer = 65536;
};
UdpSettings& GetUdpSettings();

template <class Socket>
struct UdpOpenResult {
  InterfacePtr<Socket> socket;
  NetErrorCode code = 0;
};

// Main thread. Binds `local` (6 or 18 bytes); an IPv4 multicast address
// binds 0.0.0.0 with its port and joins the group.
UdpOpenResult<IMultiPointMessageSocket> UdpOpen(const PackedAddress& local);
// Main thread. Connects to `remote`, bound to `local` when it is an address.
UdpOpenResult<IMessageSocket> UdpConnect(const PackedAddress& local, const PackedAddress& remote);

// What one run of the event task reads at most. The rest waits in the
// system's buffer for a later run, so a flood cannot hold the main thread.
inline constexpr uint32_t kMaxDatagramsPerRun = 64;
// The receive buffer: a longer datagram is lost (never delivered cut short).
inline constexpr uint32_t kMaxDatagramSize = 1600;
inline constexpr uint32_t kMaxSendSize = 65535;

class UdpSocket : public ObjectImpl<ObjectImplRoot, IMultiPointMessageSocket, IProp>,
                  private SocketEventState::Owner {
 public:
  static constexpr uint32_t kDataKey = 0x7C95915Fu;  // "data"
  static constexpr uint64_t kTuneIntervalNs = 3'200'000'000ull;

  void* Cast(InterfaceId id) override;

  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string SendTo(const PackedAddress& destination, std::string&& bytes) override;
  void RequestWritable() override;

  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

  const UdpSendTuner& Tuner() const { return tuner_; }
  // The timer's step, callable by tests.
  void TuneSendBuffer();

 protected:
  UdpSocket();
  ~UdpSocket();

 private:
  friend UdpOpenResult<IMultiPointMessageSocket> UdpOpen(const PackedAddress&);
  void ProcessSocketEvents() override;

  SocketEventState state_;
  IMultiPointMessageSocketUser* user_ = nullptr;
  UdpSendTuner tuner_;
  std::function<void()> cancelTuning_;
  bool sendBlocked_ = false;
  Value data_;
};

class ConnectedUdpSocket : public ObjectImpl<ObjectImplRoot, IMessageSocket, IProp>,
                           private SocketEventState::Owner {
 public:
  static constexpr uint32_t kDataKey = 0x7C95915Fu;

  void* Cast(InterfaceId id) override;

  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override;
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override;

  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

 protected:
  ConnectedUdpSocket() : state_(*this) {}
  ~ConnectedUdpSocket();

 private:
  friend UdpOpenResult<IMessageSocket> UdpConnect(const PackedAddress&, const PackedAddress&);
  void ProcessSocketEvents() override;

  SocketEventState state_;
  IMessageSocketUser* user_ = nullptr;
  bool sendBlocked_ = false;
  Value data_;
};

}  // namespace bh
