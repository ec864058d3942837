#pragma once
// Turns a pull-style connection (IBufferedSocket) into the push-style stream
// (IStrmSocket) that everything above the sockets speaks: whenever the
// connection is readable the adapter drains it into its user's OnReceived.
// It buffers nothing; every other operation and event is passed through.
#include <cstdint>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/DefaultFaces.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketEventSink.h"

namespace bh {

// Main thread. `connection` must not be null. The caller sets the stream's
// user right away.
InterfacePtr<IStrmSocket> WrapObject(InterfacePtr<IBufferedSocket> connection);

class BufferedStreamAdapter : public ObjectImpl<ObjectImplRoot, IStrmSocket, ForwardedProperties> {
 public:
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

  // IProp: everything is the connection's.

  bool IsOpen() const noexcept { return static_cast<bool>(link_); }

 protected:
  BufferedStreamAdapter() : link_(*this, *Self()) {}
  ~BufferedStreamAdapter();

 private:
  friend InterfacePtr<IStrmSocket> WrapObject(InterfacePtr<IBufferedSocket>);
  using Sink = SocketEventSink<BufferedStreamAdapter, IBufferedSocket>;
  friend Sink;

  // The connection's events.
  void OnSocketClosed(Sink& link, NetErrorCode code);
  void OnSocketReadable(Sink& link);
  void OnSocketWritable(Sink& link);
  uint32_t SocketPendingOutput(Sink& link);

  IObj* PropertyTarget() const override { return link_.Socket(); }
  IObj* Self() { return ObjectImplRoot::Identity(); }

  // The adapter as the connection's user, holding the connection; its
  // references are the adapter's.
  CountedSocketEventSink<BufferedStreamAdapter, IBufferedSocket> link_;
  IStrmSocketUser* user_ = nullptr;
};

}  // namespace bh
