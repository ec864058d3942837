#include "net/socket/TcpListener.h"

#include <cassert>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "core/time/Clock.h"
#include "core/usage/UsageTag.h"
#include "net/NetworkLoop.h"
#include "net/socket/SocketAddress.h"
#include "net/socket/TcpSocket.h"

namespace bh {
namespace {

ListenResult Failed(int handle) {
  const NetErrorCode code = LastNetError();
  close(handle);
  return {nullptr, code};
}

// Errors of a pending connection that went away before it was accepted; the
// next one may be fine.
bool IsDroppedConnection(int error) {
  switch (error) {
    case ECONNABORTED:
    case ECONNRESET:
    case EPROTO:
    case ENOPROTOOPT:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case EOPNOTSUPP:
    case EPERM:
      return true;
    default:
      return false;
  }
}

std::atomic<TcpListener::AcceptCall> gAcceptCall{&accept4};

bool IsResourceShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

}  // namespace

ListenResult TcpListen(const PackedAddress& local) {
  assert(OnNetworkMainThread());
  const int family = IsPackedIpv6(local) ? AF_INET6 : AF_INET;
  const int handle = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (handle < 0) return {nullptr, LastNetError()};
  SocketAddressBuffer buffer;
  socklen_t length = 0;
  sockaddr* address = ToSockaddr(local, buffer, &length);
  const int on = 1;
  if (family == AF_INET6) setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return Failed(handle);
  if (bind(handle, address ? address : reinterpret_cast<sockaddr*>(&buffer), length) != 0) return Failed(handle);
  if (listen(handle, TcpListener::kBacklog) != 0) return Failed(handle);

  auto* listener = new RefCounted<TcpListener>();
  ListenResult result{InterfacePtr<IListeningSocket>(static_cast<IListeningSocket*>(listener)), 0};
  listener->state_.SetHandle(handle);
  listener->state_.announce = true;
  listener->state_.PostEventTask();
  listener->state_.Register();
  return result;
}

void TcpListener::SetAcceptCall(AcceptCall call) { gAcceptCall = call ? call : &accept4; }

TcpListener::TcpListener() : state_(*this), app_(GetNetworkApplication()) {}

TcpListener::~TcpListener() { state_.CloseHandle(); }

void* TcpListener::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IListeningSocket*>(this));
  return ObjectImpl::Cast(id);
}

PackedAddress TcpListener::GetLocalAddress() {
  if (!state_.IsOpen()) return {};
  SocketAddressBuffer buffer;
  socklen_t length = sizeof buffer;
  if (getsockname(state_.Handle(), reinterpret_cast<sockaddr*>(&buffer), &length) != 0) return {};
  return FromSockaddr(reinterpret_cast<const sockaddr*>(&buffer), length);
}

void TcpListener::SetUser(IObj* user) {
  IListeningSocketUser* next = CastTo<IListeningSocketUser>(user);
  if (next != user_) user_ = next;
}

ISocketUser* TcpListener::GetUser() { return user_; }

void TcpListener::Close() {
  filter_ = nullptr;
  state_.CloseHandle();
  user_ = nullptr;
  // The resting task holds a reference to this listener: withdrawing it may
  // drop the last one, so it goes last.
  Application::CancelCallable cancel = std::move(resume_);
  resume_ = nullptr;
  if (cancel) cancel();
}

void TcpListener::ProcessSocketEvents() {
  InterfacePtr<IObj> hold(Self());
  ChargeUsageTag(3, 1);
  if (state_.ErrorPending()) {
    state_.CloseHandle();
    IListeningSocketUser* user = std::exchange(user_, nullptr);
    Close();
    const NetErrorCode code = state_.ErrorCode();
    if (user) user->OnClosed(code != 0 ? code : neterr::kConnectionReset);
    return;
  }
  if (state_.announce) {
    state_.announce = false;
    state_.ClearWritable();
    state_.PostEventTask();
    return;
  }
  if (state_.ReadablePending()) {
    if (state_.WritablePending()) state_.PostEventTask();
    state_.ClearReadable();
    AcceptPending();
    return;
  }
  if (state_.WritablePending()) state_.ClearWritable();
}

void TcpListener::AcceptPending() {
  uint32_t dropped = 0;
  for (;;) {
    // Held for this turn: the user may drop the last reference.
    InterfacePtr<IObj> turn(Self());
    if (!state_.IsOpen()) return;
    const int listening = state_.Handle();
    SocketAddressBuffer buffer;
    socklen_t length = sizeof buffer;
    const int handle =
        gAcceptCall.load()(listening, reinterpret_cast<sockaddr*>(&buffer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (handle < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        SocketEventThread::EnableRead(listening);
        return;
      }
      if (error == EINTR) continue;
      if (IsDroppedConnection(error)) {
        if (++dropped < kMaxDroppedPerRun) continue;
        SocketEventThread::EnableRead(listening);
        return;
      }
      if (IsResourceShortage(error)) {
        // The connection stays queued and accept would fail again at once
        // while the shortage lasts: rest instead of spinning.
        RestAfterShortage();
        return;
      }
      state_.RecordError(NetErrorFromErrno(error));
      return;
    }
    const PackedAddress remote = FromSockaddr(reinterpret_cast<const sockaddr*>(&buffer), length);
    if (filter_ && !filter_(remote)) {
      close(handle);
      SocketEventThread::EnableRead(listening);
      return;
    }
    InterfacePtr<IBufferedSocket> connection = TcpSocket::Accepted(handle);
    if (user_) user_->OnAccepted(InterfacePtr<ISocket>(connection));
    connection.Reset();
    if (!user_) {
      // Closed in the call, or nobody to take connections.
      if (state_.IsOpen()) SocketEventThread::EnableRead(state_.Handle());
      return;
    }
  }
}

void TcpListener::RestAfterShortage() {
  ++shortages_;
  if (resume_) return;
  const uint64_t due = MonotonicNanoseconds() + kShortageBackoffMilliseconds * 1'000'000ull;
  resume_ = app_.AddTimedTask(due, [this, hold = InterfacePtr<IObj>(Self())] { ResumeAccepting(); });
}

void TcpListener::ResumeAccepting() {
  resume_ = nullptr;
  if (state_.IsOpen()) SocketEventThread::EnableRead(state_.Handle());
}

Value TcpListener::Get(const Value& key) { return key == kDataKey ? data_ : Value(); }

const Value& TcpListener::GetRef(const Value& key) {
  return key == kDataKey ? data_ : PropertyMap::EmptyValue();
}

void TcpListener::ForEach(uint32_t, const Visitor& visitor) {
  if (!data_.IsEmpty()) visitor(Value(kDataKey), data_);
}

Value TcpListener::Set(const Value& key, Value value) {
  if (!(key == kDataKey)) return Value();
  data_.Swap(value);
  return value;
}

}  // namespace bh
