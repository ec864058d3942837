#pragma once
// A member object through which a class holds one socket and hears its
// events: the sink is the socket's user and passes every callback on to its
// owner, naming itself so that an owner of several sinks knows which one
// spoke. The sink holds the socket by a counted reference; the socket holds
// the sink without one, so there is no cycle. Destroying the sink closes the
// socket first, so the socket never calls a sink that is gone.
//
// A plain sink does not count: its owner's life is the sink's. A
// CountedSocketEventSink's references are its owner's, for an owner that is
// a counted object itself (an adapter between a socket and the socket's own
// user): whoever holds the sink while it calls back holds the owner.
//
// The owner implements, for a stream socket:
//   void OnSocketClosed(Sink&, NetErrorCode);
//   void OnSocketReceived(Sink&, std::string&&);
//   void OnSocketWritable(Sink&);
//   uint32_t SocketPendingOutput(Sink&);
// for a listening socket:
//   void OnSocketClosed(Sink&, NetErrorCode);
//   void OnSocketAccepted(Sink&, InterfacePtr<ISocket>);
// and for a buffered (pull-style) socket:
//   void OnSocketClosed(Sink&, NetErrorCode);
//   void OnSocketReadable(Sink&);
//   void OnSocketWritable(Sink&);
//   uint32_t SocketPendingOutput(Sink&);
#include <cstdint>
#include <string>
#include <utility>

#include "core/lifetime/InterfacePtr.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/IStrmSocket.h"

namespace bh {

namespace detail {

template <class UserFace, class SocketFace>
class SocketEventSinkBase : public UserFace {
 public:
  SocketEventSinkBase(const SocketEventSinkBase&) = delete;
  SocketEventSinkBase& operator=(const SocketEventSinkBase&) = delete;

  // Answers the socket-user id, its own user interface and IObj.
  void* Cast(InterfaceId id) override {
    if (id == ISocketUser::kId || id == UserFace::kId || id == IObj::kId) return static_cast<UserFace*>(this);
    return nullptr;
  }
  void AddRef() override {
    if (countAs_) countAs_->AddRef();
  }
  void Release() override {
    if (countAs_) countAs_->Release();
  }

  // Takes `socket` on and becomes its user; a socket held before is closed
  // and released first. Null only lets the old one go.
  void Attach(InterfacePtr<SocketFace> socket) {
    Detach();
    socket_ = std::move(socket);
    if (socket_) socket_->SetUser(static_cast<UserFace*>(this));
  }
  // Closes the socket (its user hears nothing more) and releases it.
  void Detach() {
    if (InterfacePtr<SocketFace> old = std::move(socket_)) {
      socket_ = nullptr;
      old->Close();
    }
  }
  // Lets the socket go without closing it, for a hand-over to another user.
  InterfacePtr<SocketFace> Take() {
    if (socket_) socket_->SetUser(nullptr);
    InterfacePtr<SocketFace> taken = std::move(socket_);
    socket_ = nullptr;
    return taken;
  }
  // Lets go of a socket that has closed itself, without a call to it.
  InterfacePtr<SocketFace> Drop() {
    InterfacePtr<SocketFace> dropped = std::move(socket_);
    socket_ = nullptr;
    return dropped;
  }

  SocketFace* Socket() const noexcept { return socket_.Get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(socket_); }

 protected:
  // `countAs`: the owner's IObj view for a counted sink, else null.
  explicit SocketEventSinkBase(IObj* countAs) : countAs_(countAs) {}
  ~SocketEventSinkBase() { Detach(); }

  InterfacePtr<SocketFace> socket_;
  IObj* const countAs_;
};

}  // namespace detail

template <class Owner, class SocketFace>
class SocketEventSink;

// The sink of a push-style stream socket.
template <class Owner>
class SocketEventSink<Owner, IStrmSocket> : public detail::SocketEventSinkBase<IStrmSocketUser, IStrmSocket> {
 public:
  explicit SocketEventSink(Owner& owner) : SocketEventSinkBase(nullptr), owner_(owner) {}

  void OnClosed(NetErrorCode code) override { owner_.OnSocketClosed(*this, code); }
  void OnReceived(std::string&& bytes) override { owner_.OnSocketReceived(*this, std::move(bytes)); }
  void OnWritable() override { owner_.OnSocketWritable(*this); }
  uint32_t PendingOutputBytes() override { return owner_.SocketPendingOutput(*this); }

 protected:
  SocketEventSink(Owner& owner, IObj* countAs) : SocketEventSinkBase(countAs), owner_(owner) {}

 private:
  Owner& owner_;
};

// The sink of a listening socket.
template <class Owner>
class SocketEventSink<Owner, IListeningSocket>
    : public detail::SocketEventSinkBase<IListeningSocketUser, IListeningSocket> {
 public:
  explicit SocketEventSink(Owner& owner) : SocketEventSinkBase(nullptr), owner_(owner) {}

  void OnClosed(NetErrorCode code) override { owner_.OnSocketClosed(*this, code); }
  void OnAccepted(InterfacePtr<ISocket> connection) override {
    owner_.OnSocketAccepted(*this, std::move(connection));
  }

 protected:
  SocketEventSink(Owner& owner, IObj* countAs) : SocketEventSinkBase(countAs), owner_(owner) {}

 private:
  Owner& owner_;
};

// The sink of a pull-style buffered socket.
template <class Owner>
class SocketEventSink<Owner, IBufferedSocket>
    : public detail::SocketEventSinkBase<IBufferedSocketUser, IBufferedSocket> {
 public:
  explicit SocketEventSink(Owner& owner) : SocketEventSinkBase(nullptr), owner_(owner) {}

  void OnClosed(NetErrorCode code) override { owner_.OnSocketClosed(*this, code); }
  void OnReadable() override { owner_.OnSocketReadable(*this); }
  void OnWritable() override { owner_.OnSocketWritable(*this); }
  uint32_t PendingOutputBytes() override { return owner_.SocketPendingOutput(*this); }

 protected:
  SocketEventSink(Owner& owner, IObj* countAs) : SocketEventSinkBase(countAs), owner_(owner) {}

 private:
  Owner& owner_;
};

// A sink whose references are its owner's: `identity` is the owner's IObj
// view.
template <class Owner, class SocketFace>
class CountedSocketEventSink final : public SocketEventSink<Owner, SocketFace> {
 public:
  CountedSocketEventSink(Owner& owner, IObj& identity) : SocketEventSink<Owner, SocketFace>(owner, &identity) {}
};

}  // namespace bh
