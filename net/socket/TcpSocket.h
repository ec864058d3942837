#pragma once
// One TCP connection, outgoing (TcpConnect) or accepted by a listener. Its
// user is told that data can be read or written and pulls the bytes itself.
// The event thread only records events; the event task on the main thread
// reads them and makes at most one call into the user per run: OnWritable
// first, then OnReadable and OnWritable as events come, OnClosed once at the
// end.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/Value.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/SocketEventState.h"
#include "net/NetIds.h"

namespace bh {

// Called once on the main thread: (connection, 0) when it is established,
// (null, code) when the attempt failed.
using ConnectCompletion = std::function<void(InterfacePtr<IBufferedSocket> connection, NetErrorCode code)>;
// Withdraws a connection attempt: the completion is never called. Calling
// it again, or after the completion has run, does nothing.
using AbortCallable = std::function<void()>;

// Main thread. Connects to `remote` from `local` (empty: any local
// address). The completion is called later, never before this returns.
AbortCallable TcpConnect(const PackedAddress& local, const PackedAddress& remote, ConnectCompletion completion);

class TcpSocket : public ObjectImpl<ObjectImplRoot, IBufferedSocket, IProp>, private SocketEventState::Owner {
 public:
  static constexpr uint32_t kRecvBufSizeKey = ids::kRecvBufSize;
  static constexpr uint32_t kSendBufSizeKey = ids::kSendBufSize;
  static constexpr uint32_t kDataKey = ids::kData;
  static constexpr uint32_t kMaxReceive = 8388608;
  static constexpr uint32_t kMinBufferSize = 4096;
  static constexpr uint32_t kMaxBufferSize = 8192000;
  static constexpr uint32_t kInitialSendBufferSize = 32768;
  static constexpr uint32_t kInitialReceiveBufferSize = 65536;

  // Main thread. A connection for the accepted, non-blocking descriptor
  // `handle`, which it now owns: registered, its user to hear OnWritable
  // first.
  static InterfacePtr<IBufferedSocket> Accepted(int handle);
  // Main thread. Accepted for several descriptors at once, registered with
  // the event threads in one batch; in the order of `handles`.
  static std::vector<InterfacePtr<IBufferedSocket>> AcceptedBatch(const std::vector<int>& handles);
  // Main thread. The two steps of Accepted apart, for a listener that hands
  // a run of connections to its user one by one and registers those it
  // handed over together afterwards: a connection the accept filter turns
  // away is closed without ever being made or registered. A socket that
  // is not registered yet behaves as one whose events have not come yet;
  // the registration watches every event, so nothing the user asked for
  // meanwhile is lost. Sockets closed meanwhile are left out.
  // `remote`: the peer's address as accept gave it, kept so that asking
  // for it costs no system call (empty: asked of the system).
  static InterfacePtr<IBufferedSocket> AcceptedUnwatched(int handle, TcpSocket** made, PackedAddress remote = {});
  static void WatchAccepted(const std::vector<TcpSocket*>& sockets);

  void* Cast(InterfaceId id) override;

  // ISocket
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override;
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override;
  void Close() override;

  // IBufferedSocket
  std::string Receive(uint32_t limit) override;
  std::string Send(std::string&& bytes, uint32_t limit) override;
  void RequestWritable() override;
  uint32_t BytesAvailable() override;
  uint32_t SendChunkSize() override;
  void SetReceiveBufferSize(uint32_t size) override;
  void SetSendBufferSize(uint32_t size) override;
  uint32_t GetReceiveBufferSize() override { return receiveBufferSize_; }
  uint32_t GetSendBufferSize() override { return sendBufferSize_; }

  // IProp: "recv_buf_size", "send_buf_size" and "data".
  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

  int Handle() const noexcept { return state_.Handle(); }

 protected:
  TcpSocket() : state_(*this) {}
  ~TcpSocket();

 private:
  friend AbortCallable TcpConnect(const PackedAddress&, const PackedAddress&, ConnectCompletion);

  void ProcessSocketEvents() override;
  void ReadOnEventThread() override;
  void ApplyBufferSize(int option, uint32_t size);
  IObj* Self() { return ObjectImplRoot::Identity(); }

  SocketEventState state_;
  uint32_t sendBufferSize_ = 0;
  uint32_t receiveBufferSize_ = 0;
  IBufferedSocketUser* user_ = nullptr;
  // Present during an outgoing attempt; it holds a reference to this
  // socket, so an attempt completes even when nobody else holds one.
  std::function<void(NetErrorCode)> connectCompletion_;
  bool writeBlocked_ = false;
  Value data_;
  // An accepted connection's peer, as the listener took it.
  PackedAddress remote_;

  // Accepted connections read on the event thread as soon as data comes,
  // so that the busy main thread finds the bytes of a request waiting
  // instead of asking the system for them, and does not ask again to
  // learn that the socket is empty. Every read of the socket, on either
  // thread, holds the read-ahead lock, so bytes are never taken out of
  // order.
  enum class AheadEnd : uint8_t {
    // The event thread read nothing yet.
    None,
    // The read-ahead filled its buffer: more may wait in the socket.
    More,
    // The socket held no more data when the event thread looked.
    Empty,
    // The peer ended the connection after the bytes read ahead.
    Closed,
    // Reading failed with aheadError_ after the bytes read ahead.
    Failed,
  };
  bool readAhead_ = false;
  std::mutex aheadLock_;
  std::string ahead_;
  AheadEnd aheadEnd_ = AheadEnd::None;
  NetErrorCode aheadError_ = 0;
  // The user took everything read ahead and the socket was empty then:
  // data that comes later is read ahead again and reported, so a receive
  // meanwhile finds nothing without asking the system.
  bool knownEmpty_ = false;
};

}  // namespace bh
