#pragma once
// A wrapper around a connection that controls reading: a pause switch that
// holds back every OnReadable and Receive while it is on, and a limit of
// bytes per Receive after which one more OnReadable comes on the next turn
// of the main loop, so that one busy connection cannot hold the main thread.
// Both are properties; every other key, and everything else, passes through
// to the wrapped connection.
#include <cstdint>
#include <string>

#include "core/app/PostedTask.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/DefaultFaces.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/SocketEventSink.h"
#include "net/NetIds.h"

namespace bh {

class ReadGateSocket : public ObjectImpl<ObjectImplRoot, IBufferedSocket, ForwardedProperties> {
 public:
  // 0 or 1 (signed 32-bit); 0 at first.
  static constexpr uint32_t kReadPausedPropertyId = ids::kReadSuspend;
  // Bytes per Receive (unsigned 32-bit); 0xFFFFFFFF, no limit, at first.
  static constexpr uint32_t kReadSlicePropertyId = ids::kReadSlice;
  static constexpr uint32_t kNoSlice = 0xFFFFFFFFu;

  // Main thread. `inner` must not be null; the wrapper becomes its user.
  static InterfacePtr<IBufferedSocket> Create(InterfacePtr<IBufferedSocket> inner);

  void* Cast(InterfaceId id) override;

  // ISocket
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override;
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override { return user_; }
  void Close() override;

  // IBufferedSocket
  std::string Receive(uint32_t limit) override;
  std::string Send(std::string&& bytes, uint32_t limit) override;
  void RequestWritable() override;
  uint32_t BytesAvailable() override;
  uint32_t SendChunkSize() override;
  void SetReceiveBufferSize(uint32_t size) override;
  void SetSendBufferSize(uint32_t size) override;
  uint32_t GetReceiveBufferSize() override;
  uint32_t GetSendBufferSize() override;

  // IProp: the two keys above; every other key is the connection's.
  Value Get(const Value& key) override;
  Value Set(const Value& key, Value value) override;

  bool IsRenotifyPending() const noexcept { return renotify_.IsQueued(); }

 protected:
  ReadGateSocket();
  ~ReadGateSocket();

 private:
  using Sink = SocketEventSink<ReadGateSocket, IBufferedSocket>;
  friend Sink;

  // The wrapped connection's events.
  void OnSocketClosed(Sink& link, NetErrorCode code);
  void OnSocketReadable(Sink& link);
  void OnSocketWritable(Sink& link);
  uint32_t SocketPendingOutput(Sink& link);

  class RenotifyTask final : public PostedTask {
   public:
    RenotifyTask(ReadGateSocket& gate, TaskQueue* queue) : PostedTask(queue), gate_(gate) {}
    void Run() override { gate_.Renotify(); }

   private:
    ReadGateSocket& gate_;
  };

  void Renotify();
  void PostRenotify();
  void CancelRenotify();
  IBufferedSocket* Inner() const { return link_.Socket(); }
  IObj* PropertyTarget() const override { return Inner(); }
  IObj* Self() { return ObjectImplRoot::Identity(); }

  // The wrapper as the connection's user, holding the connection; its
  // references are the wrapper's.
  CountedSocketEventSink<ReadGateSocket, IBufferedSocket> link_;
  IBufferedSocketUser* user_ = nullptr;
  uint32_t slice_ = kNoSlice;
  bool paused_ = false;
  RenotifyTask renotify_;
};

}  // namespace bh
