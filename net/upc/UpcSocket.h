#pragma once
// One reliable, ordered byte stream over a connected view of a shared UDP
// port: the connection's state, its receive path, its pump (acknowledgements,
// new data, loss detection and retransmission), its delay-based estimators
// and congestion window, and its close and time-outs.
//
// Main thread only: datagrams come from the port's handler and the three
// timers are main-loop tasks (next pass, 50 ms tick, 1 s tick). An open
// connection holds a reference on itself, so it stays alive when its user
// drops it; the close releases it. Times are the low 32 bits of the
// monotonic microsecond clock, compared by wrap-around difference; sequence
// numbers are 16-bit and wrap.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/app/PostedTask.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/Value.h"
#include "net/socket/IMessageSocket.h"
#include "net/socket/IStrmSocket.h"
#include "net/upc/UpcDataProperty.h"
#include "net/upc/UpcEstimators.h"

namespace bh {

struct UpcParsedPacket;

struct SentPacketRecord {
  static constexpr uint32_t kAcked = 255;
  uint16_t sequence = 0;
  uint32_t length = 0;
  uint32_t sampleTime = 0;
  uint32_t sendCount = 0;
  uint8_t kind = 1;  // 0 syn, 1 data, 2 fin
  uint32_t timerStart = 0;
  uint32_t overtakeCount = 0;
  uint32_t windowAtSend = 0;
  uint32_t inFlightAtSend = 0;
  uint32_t lostAtCount = 0;
  uint32_t firstOvertaken = 0;
};

class RateHistory;

// The bytes of the send buffer, oldest first, kept as the pieces the user
// wrote: a large write is taken over without a copy, a small one joins the
// last piece. Acknowledged bytes leave from the front; a piece goes when
// all of its bytes have.
class UpcSendBytes {
 public:
  // Writes below this size are copied onto the last piece.
  static constexpr size_t kJoinBelow = 4096;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void Append(std::string&& bytes);
  void Append(const std::string& bytes, size_t from, size_t count);
  void DropFront(size_t count);
  // Appends `count` bytes from `offset` (from the front) to `out`.
  void CopyOut(std::string& out, size_t offset, size_t count) const;

 private:
  struct Piece {
    std::string bytes;
    uint64_t start = 0;  // stream position of bytes[0]
  };
  std::deque<Piece> pieces_;
  uint64_t front_ = 0;  // stream position of the first byte held
  size_t size_ = 0;
};

// The nine per-second series of a connection, made when a reader first asks
// for one: congestion window, sent unacknowledged, bytes in flight, loss
// rate, maximum and average round trip, time since loss, smoothed outgoing
// and incoming delays.
struct UpcStatistics {
  UpcStatistics();
  ~UpcStatistics();
  std::vector<std::unique_ptr<RateHistory>> series;
};

using UpcConnectCallback = std::function<void(InterfacePtr<IStrmSocket> socket, NetErrorCode code)>;

class UpcSocket : public ObjectImpl<ObjectImplRoot, IStrmSocket, IProp> {
 public:
  static constexpr InterfaceId kId = 0x5D1C0A77u;  // class id of the connection

  void* Cast(InterfaceId id) override;

  // IStrmSocket.
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override { return peer_; }
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string Send(std::string&& bytes) override { return Write(std::move(bytes), UINT32_MAX); }
  void RequestWritable() override;

  // Properties: "data" is the owner's; integer keys of the connection's
  // figures read them as text, numbers or (for the histories) pointers into
  // the statistics block, valid while the connection lives.
  Value Get(const Value& key) override { return GetProperty(key); }
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}
  Value GetProperty(const Value& key);
  uint32_t LossRate() const;

  // The stream operations.
  std::string Write(std::string&& bytes, uint32_t limit);
  std::string Read(uint32_t count);
  void SetSendBufferSize(uint32_t size);
  void SetRecvBufferSize(uint32_t size);
  uint32_t ReadableBytes() const { return waiting_; }
  uint32_t WritableBytes() const {
    return sendBuffer_.size() < sendBufferSize_ ? uint32_t(sendBufferSize_ - sendBuffer_.size()) : 0;
  }
  uint32_t SendBufferSize() const { return sendBufferSize_; }
  uint32_t RecvBufferSize() const { return recvBufferSize_; }

  // One datagram of the link; the remainder (unchanged when not ours).
  std::string HandlePacket(std::string&& datagram);
  void Pump();
  void CloseWithError(NetErrorCode code);
  void OnProviderClosed(NetErrorCode code);
  bool IsOpen() const { return self_ != nullptr; }
  bool IsEstablished() const { return self_ && !connecting_ && !notStarted_; }

  // Estimators, readable for statistics and tests.
  uint32_t CongestionWindow() const { return window_; }
  uint32_t BytesInFlight() const { return bytesInFlight_; }
  uint32_t MaxRtt() const { return maxRtt_; }
  uint32_t AverageRtt() const { return averageRtt_; }
  uint32_t EffectiveRtt() const { return effectiveRtt_; }
  // How many packets past its acknowledgement a receiver stores.
  uint32_t ReceiveLimitPackets() const;
  uint32_t ReorderThreshold() const;
  uint32_t ReorderWait() const;
  uint32_t LostPackets() const { return lostTotal_; }
  // Smoothed one-way queuing delays above their minimum, in microseconds:
  // of this side's packets (as the peer reports them) and of the peer's.
  int32_t OutgoingQueueDelay() const { return smoothedOut_; }
  int32_t IncomingQueueDelay() const { return smoothedIn_; }
  uint32_t RetransmittedPackets() const { return retransmitted_; }

  // Made by UpcConnect and by the provider.
  UpcSocket();
  ~UpcSocket() override;

 private:
  friend std::function<void()> UpcConnect(InterfacePtr<IMessageSocket> link, UpcConnectCallback done);
  friend class UpcProvider;

  class LinkHandler final : public IMessageSocketUser {
   public:
    explicit LinkHandler(UpcSocket& owner) : owner_(owner) {}
    void* Cast(InterfaceId id) override {
      return id == IObj::kId || id == ISocketUser::kId || id == IMessageSocketUser::kId
                 ? static_cast<IMessageSocketUser*>(this)
                 : nullptr;
    }
    void AddRef() override {}
    void Release() override {}
    void OnClosed(NetErrorCode code) override { owner_.OnProviderClosed(code); }
    std::string OnMessage(std::string&& bytes) override { return owner_.HandlePacket(std::move(bytes)); }
    void OnWritable() override;

   private:
    UpcSocket& owner_;
  };
  class Timer final : public PostedTask {
   public:
    Timer(UpcSocket& owner, bool repeat) : owner_(owner), repeat_(repeat) {}
    void Run() override;
    void Cancel();

   private:
    UpcSocket& owner_;
    bool repeat_;
  };

  void InstallLink(InterfacePtr<IMessageSocket> link);
  void Start();
  void InitAccepted(const UpcParsedPacket& packet, uint32_t now);
  // `offset` and `length` name the payload in the send buffer (length 0:
  // none).
  bool SendPacket(uint32_t now, uint16_t sequence, uint32_t offset, uint32_t length, bool fin, bool syn);
  bool OutOfOrderWaiting() const;
  void ArmSoon();
  void ArmFast();
  void Log(uint32_t kind, const char* format, ...) const __attribute__((format(printf, 3, 4)));

  // Receive-path helpers.
  void AcknowledgeSent(uint32_t now, const UpcParsedPacket& packet, std::string_view datagram);
  void UpdateDelays(uint32_t own, uint32_t reported);
  void OnPacketAcked(uint32_t now, SentPacketRecord& record, uint32_t distance, uint32_t below);
  void UpdateWindowOnAck(uint32_t now, uint32_t bytes);
  void ExpireDelivered(uint32_t before);
  uint32_t Grow(uint32_t target, uint32_t bytes) const;
  void ClearDelivered();

  // Pump helpers; false when the pass must end.
  bool CloseAndTimeouts(uint32_t now);
  bool LossScan(uint32_t now);
  bool Retransmit(uint32_t now);
  bool SendNewData(uint32_t now);
  void LossReaction(uint32_t now, SentPacketRecord& record);
  void ClampWindow();
  void StatisticsStep(uint32_t now);
  uint32_t TimeoutFor(const SentPacketRecord& record) const;

  // Identity and links.
  PackedAddress peer_;
  uint16_t receiveId_ = 0;
  uint16_t sendId_ = 0;
  InterfacePtr<IMessageSocket> link_;
  LinkHandler linkHandler_{*this};
  IStrmSocketUser* user_ = nullptr;
  UpcConnectCallback connectCallback_;
  InterfacePtr<IObj> self_;

  // Sequence state.
  uint16_t lastSequence_ = 0;
  uint16_t ackNumber_ = 0;
  uint16_t lastAckSent_ = 0;
  uint32_t sameAckCount_ = 0;
  bool finReceived_ = false;
  uint16_t finSequence_ = 0;

  // State flags.
  bool notStarted_ = false;
  bool connecting_ = false;
  bool closing_ = false;
  bool finPending_ = false;
  bool blocked_ = false;
  bool writableRequested_ = false;
  bool readableDue_ = false;
  // Set while Pump runs: reads and writes made meanwhile, by Pump itself or
  // by the user it calls, are seen by the rest of that pass and need no
  // second one.
  bool pumping_ = false;
  bool ackDue_ = false;
  bool ackNow_ = false;

  // Send side.
  UpcSendBytes sendBuffer_;
  uint32_t sendBufferSize_ = 16384;
  uint32_t unsentOffset_ = 0;
  std::deque<SentPacketRecord> records_;
  uint32_t bytesInFlight_ = 0;
  uint32_t sinceAck_ = 0;
  uint32_t unsentSince_ = 0;
  uint32_t lastSend_ = 0;
  uint32_t lastDataSend_ = 0;
  uint32_t packetSize_ = 1212;

  // Receive side.
  std::vector<std::string> slots_;
  uint16_t slotBase_ = 0;
  uint32_t waiting_ = 0;
  uint32_t recvBufferSize_ = 16384;
  uint32_t lastAdvertised_ = 16384;
  uint32_t lastInOrder_ = 0;
  uint32_t lastReceive_ = 0;
  bool everReceived_ = false;
  uint32_t delayMeasurement_ = 0;
  uint32_t peerWindow_ = 2048;

  // Estimators and window.
  DelayHistory outgoing_;
  DelayHistory incoming_;
  int32_t smoothedOut_ = 0;
  int32_t smoothedIn_ = 0;
  IntervalPeak rttPeak_;
  IntervalPeak overtakePeak_;
  IntervalPeak reorderPeak_;
  std::array<uint32_t, 10> rttSum_{};
  std::array<uint32_t, 10> rttCount_{};
  uint32_t rttWindowsRotated_ = 0;
  bool rttSumUpdated_ = false;
  uint64_t weightedSum_ = 0;
  uint32_t weightedCount_ = 0;
  std::array<uint32_t, 10> ackedPackets_{};
  std::array<uint32_t, 10> lostPackets_{};
  uint32_t packetWindowsRotated_ = 0;
  uint32_t weightedAcked_ = 0;
  uint32_t weightedLost_ = 0;
  uint32_t maxRtt_ = 1500000;
  uint32_t averageRtt_ = 1500000;
  uint32_t effectiveRtt_ = 700000;
  uint32_t maxOvertake_ = 0;
  uint32_t maxReorderDelay_ = 0;
  uint32_t lastLoss_ = 0;
  std::map<uint32_t, uint32_t> delivered_;  // value -> multiplicity
  std::deque<std::pair<uint32_t, uint32_t>> deliveredOrder_;  // (value, arrival)
  uint32_t window_ = 1000;
  uint32_t windowLimit_ = 0;
  uint32_t holdStart_ = 0;
  uint32_t growthStart_ = 0;
  uint32_t growthBase_ = 0;
  uint32_t idleSince_ = 0;
  uint32_t lostTotal_ = 0;
  uint32_t retransmitted_ = 0;

  // Pump.
  uint32_t lastLossScan_ = 0;
  bool lossScanDue_ = false;
  bool retransmitNeeded_ = false;
  uint32_t ackDueSince_ = 0;
  uint32_t closeStart_ = 0;
  uint32_t lastStats_ = 0;
  std::array<uint32_t, 10> dataTimeouts_{};
  std::array<uint32_t, 10> synTimeouts_{};
  std::array<uint32_t, 10> finTimeouts_{};

  UpcDataProperty data_;
  std::unique_ptr<UpcStatistics> statistics_;

  Timer soon_{*this, false};
  Timer fast_{*this, false};
  Timer tick_{*this, true};
};

// Opens a connection over `link` (ownership passes). `done` hears the stream
// and 0, or nothing and an error code. The returned callable closes the
// attempt or the connection.
std::function<void()> UpcConnect(InterfacePtr<IMessageSocket> link, UpcConnectCallback done);

// The connections that are open now (start to close), oldest first.
size_t UpcOpenConnectionCount();
std::vector<UpcSocket*> UpcOpenConnections();

}  // namespace bh
