#pragma once
// Turns a pull-style connection (IBufferedSocket) into the push-style stream
// (IStrmSocket), like BufferedStreamAdapter, and on the way
// - limits each direction through a bandwidth consumer served by the
//   throttles set in its "throttles" property;
// - sizes the connection's receive and send buffers to the rate it measures;
// - adds every byte received or sent to the traffic meters of its direction.
// Every connection a site listener accepts passes through one, so it sees the
// bytes as they travel on the wire. Main thread only.
#include <cstdint>
#include <string>

#include "core/app/PostedTask.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/DefaultFaces.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketEventSink.h"
#include "net/throttle/AdapterConsumer.h"

namespace bh {

// Main thread. `inner` must not be null; the adapter becomes its user.
InterfacePtr<IStrmSocket> CreateThrottledStreamAdapter(InterfacePtr<IBufferedSocket> inner);

class ThrottledStreamAdapter : public ObjectImpl<ObjectImplRoot, IStrmSocket, ForwardedProperties>,
                               private AdapterConsumer::Owner {
 public:
  // The socket buffer of a direction starts at this size with its first
  // bytes, and is re-sized after each sample of at least kSampleMs.
  static constexpr uint32_t kInitialBufferSize = 4096;
  static constexpr uint32_t kSampleMs = 3000;
  // At most this much is read for one grant.
  static constexpr uint32_t kMaxGrantRead = 8388608;
  // Read when a grant arrives while the socket reports nothing readable.
  static constexpr uint32_t kProbeRead = 5;

  // The buffer size for a measured level `v` (the rate estimate scaled by
  // 12/10240).
  static uint32_t BufferSizeForLevel(uint32_t v) noexcept;

  void* Cast(InterfaceId id) override;

  // ISocket
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override;
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override { return user_; }
  void Close() override;

  // IStrmSocket
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override;

  // IProp: the limited indicators and the consumer properties; every other
  // key is the inner socket's.
  Value Get(const Value& key) override;
  Value Set(const Value& key, Value value) override;

  AdapterConsumer& Incoming() noexcept { return incoming_; }
  AdapterConsumer& Outgoing() noexcept { return outgoing_; }
  bool IsOpen() const noexcept { return static_cast<bool>(link_); }
  bool IsReadPending() const noexcept { return readTask_.IsQueued(); }

 protected:
  ThrottledStreamAdapter();
  ~ThrottledStreamAdapter();

 private:
  friend InterfacePtr<IStrmSocket> CreateThrottledStreamAdapter(InterfacePtr<IBufferedSocket>);

  using Sink = SocketEventSink<ThrottledStreamAdapter, IBufferedSocket>;
  friend Sink;

  // The inner socket's events.
  void OnSocketClosed(Sink& link, NetErrorCode code);
  void OnSocketReadable(Sink& link);
  void OnSocketWritable(Sink& link);
  uint32_t SocketPendingOutput(Sink& link);

  // Reads again once a throttle change let the incoming direction go.
  class ReadTask final : public PostedTask {
   public:
    explicit ReadTask(ThrottledStreamAdapter& adapter);
    void Run() override;

   private:
    ThrottledStreamAdapter& adapter_;
  };

  // The adaptive buffer of one direction.
  struct BufferTuning {
    uint32_t sampleStart = 0;  // 0: no sample yet
    uint32_t rateEstimate = 0;
    uint32_t level = 0;
    uint32_t bytesSinceSample = 0;
  };
  enum class Direction : uint8_t { In, Out };

  void ReceiveAll();
  void Book(Direction direction, uint32_t count);
  void SetBufferSize(Direction direction, uint32_t size);
  void CancelReadTask();
  IBufferedSocket* Inner() const { return link_.Socket(); }
  IObj* PropertyTarget() const override { return Inner(); }
  IObj* Self() { return ObjectImplRoot::Identity(); }

  // AdapterConsumer::Owner
  uint32_t ConsumerPending(AdapterConsumer& consumer, uint32_t& pending) override;
  bool ConsumerCanMove(AdapterConsumer& consumer) override;
  AdapterConsumer::GrantOutcome ConsumerGrant(AdapterConsumer& consumer, uint32_t allowance, uint32_t now) override;
  void ConsumerRekick(AdapterConsumer& consumer) override;
  bool ConsumerOutlivesGrant() override;
  IObj* ConsumerHolder() override { return Self(); }

  AdapterConsumer::GrantOutcome GrantIncoming(uint32_t allowance);
  AdapterConsumer::GrantOutcome GrantOutgoing(uint32_t allowance);
  AdapterConsumer::GrantOutcome FinishGrant(AdapterConsumer& consumer, uint32_t allowance);

  AdapterConsumer incoming_;
  AdapterConsumer outgoing_;
  BufferTuning inTuning_;
  BufferTuning outTuning_;
  // The adapter as the inner socket's user, holding the socket; its
  // references are the adapter's.
  CountedSocketEventSink<ThrottledStreamAdapter, IBufferedSocket> link_;
  IStrmSocketUser* user_ = nullptr;
  ReadTask readTask_;
};

}  // namespace bh
