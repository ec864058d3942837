#pragma once
// Datagram sockets on the socket-event pattern: the event thread records
// events, the event task on the main thread reads datagrams and calls the
// user. UdpSocket (UdpOpen) is bound and talks to any peer; every datagram
// carries its sender. ConnectedUdpSocket (UdpConnect) talks to one peer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "core/app/PostedTask.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/Value.h"
#include "net/socket/IMessageSocket.h"
#include "net/socket/SocketAddress.h"
#include "net/socket/SocketEventState.h"
#include "net/socket/UdpSendTuner.h"
#include "net/NetIds.h"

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

// Datagrams taken from the system in one call, handed on one at a time.
// With coalescing on (a port socket where the system offers it), the system
// may hand over a run of datagrams from one sender as one block with their
// segment size; the inbox splits it again, the last segment possibly short.
class DatagramInbox {
 public:
  struct Datagram {
    bool ok = false;  // false: too long for the buffer, dropped whole
    std::string bytes;
    PackedAddress sender;
  };
  // Buffers of a coalescing inbox: fewer, each big enough for a whole block.
  static constexpr uint32_t kCoalescedEntries = 16;
  static constexpr uint32_t kCoalescedSize = 65535;

  DatagramInbox();
  ~DatagramInbox();
  DatagramInbox(const DatagramInbox&) = delete;
  DatagramInbox& operator=(const DatagramInbox&) = delete;

  // Asks the system to coalesce on `handle` (or to stop); false (and off)
  // where it refuses. Call while the inbox is empty.
  bool EnableCoalescing(int handle, bool on = true);
  bool Coalescing() const { return coalesce_; }
  // Reads what waits, one batch of datagrams in one call.
  // 0 when something was taken, else the error (would block: nothing).
  NetErrorCode Fill(int handle, bool wantSender);
  bool Empty() const { return next_ == count_; }
  // The last fill took a whole batch: more may be waiting.
  bool FilledBatch() const { return full_; }
  // The socket is to be read again once the inbox is empty, before its
  // read event is enabled: the last fill took something, so more may have
  // come meanwhile. Cleared by Clear (and so by each fill).
  void SetReadAgain() { readAgain_ = true; }
  bool ReadAgain() const { return readAgain_; }
  Datagram Take();
  void Clear() { next_ = count_ = 0, offset_ = 0, full_ = false, readAgain_ = false; }

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
  uint32_t count_ = 0;
  uint32_t next_ = 0;
  uint32_t offset_ = 0;  // within the current block
  bool full_ = false;
  bool readAgain_ = false;
  bool coalesce_ = false;
};

// Datagrams a port socket accepted and sends in one call: runs of equal
// size to one destination as one segmented send where the system can, the
// rest one message each.
class DatagramOutbox {
 public:
  enum class Result { Sent, WouldBlock, Failed };

  explicit DatagramOutbox(bool segment) : segment_(segment) {}
  void Add(const sockaddr* to, socklen_t length, std::string&& bytes);
  size_t Size() const { return entries_.size() - head_; }
  bool Empty() const { return Size() == 0; }
  // Sends until empty or blocked. `sent` counts the bytes that left;
  // `code` is the error on Failed (the rest stays queued).
  Result Flush(int handle, uint64_t& sent, NetErrorCode& code);
  void Clear() {
    entries_.clear();
    head_ = 0;
  }
  bool Segmenting() const { return segment_; }

 private:
  struct Entry {
    SocketAddressBuffer to;
    socklen_t length = 0;
    std::string bytes;
  };
  // How many entries from `first` go as one segmented message.
  size_t RunLength(size_t first) const;

  std::vector<Entry> entries_;
  size_t head_ = 0;
  bool segment_;
};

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

// What one system call reads at most. The datagrams it took are handed on
// one per run of the event task, so other work (a transport's pump after
// each of its packets) runs between them and a flood cannot hold the main
// thread; the rest waits in the system's buffer for a later call.
inline constexpr uint32_t kMaxDatagramsPerRun = 64;
// What a port socket holds back for one batched send at most.
inline constexpr uint32_t kMaxDatagramsPerSend = 64;
// The receive buffer: a longer datagram is lost (never delivered cut short).
inline constexpr uint32_t kMaxDatagramSize = 1600;
inline constexpr uint32_t kMaxSendSize = 65535;

class UdpSocket : public ObjectImpl<ObjectImplRoot, IMultiPointMessageSocket, IProp>,
                  private SocketEventState::Owner {
 public:
  static constexpr InterfaceId kId = 0x3A0D5C21u;  // class id of the port socket
  static constexpr uint32_t kDataKey = ids::kData;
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

  // Batching, for a port that carries bulk traffic: sends are held back
  // until the network work of the moment is done and leave together (runs
  // of equal datagrams to one peer as one segmented send where the system
  // can), and runs from one sender may be received as one coalesced block.
  // Off, each send goes at once and is refused when the system would block.
  void SetBatching(bool on);
  bool Batching() const { return batching_; }
  bool Coalescing() const { return inbox_.Coalescing(); }

  const UdpSendTuner& Tuner() const { return tuner_; }
  // The timer's step, callable by tests.
  void TuneSendBuffer();

 protected:
  UdpSocket();
  ~UdpSocket();

 private:
  friend UdpOpenResult<IMultiPointMessageSocket> UdpOpen(const PackedAddress&);
  void ProcessSocketEvents() override;
  // False when the outbox could not be emptied (blocked or failed).
  bool FlushOutbox();

  // Sends the outbox once the network work of the moment is done: while
  // the network queue still holds work (datagrams still being handed on,
  // whose handling sends more), it waits a few turns more, so that a burst
  // leaves in one call.
  class FlushTask final : public PostedTask {
   public:
    static constexpr uint32_t kMaxWaits = 16;
    explicit FlushTask(UdpSocket& owner);
    void Run() override;

   private:
    UdpSocket& owner_;
    uint32_t waits_ = 0;
  };

  SocketEventState state_;
  IMultiPointMessageSocketUser* user_ = nullptr;
  DatagramInbox inbox_;
  DatagramOutbox outbox_;
  FlushTask flush_{*this};
  UdpSendTuner tuner_;
  std::function<void()> cancelTuning_;
  bool sendBlocked_ = false;
  bool batching_ = false;
  Value data_;
};

class ConnectedUdpSocket : public ObjectImpl<ObjectImplRoot, IMessageSocket, IProp>,
                           private SocketEventState::Owner {
 public:
  static constexpr uint32_t kDataKey = ids::kData;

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
  DatagramInbox inbox_;
  bool sendBlocked_ = false;
  Value data_;
};

}  // namespace bh
