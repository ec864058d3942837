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

TcpListener::~TcpListener() {
  state_.CloseHandle();
  // Connections the event thread took that no main-thread run handed over.
  ClosePending();
}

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
  // No event-thread run is under way once the handle is closed: nothing is
  // added to the pending connections after this.
  state_.CloseHandle();
  ClosePending();
  user_ = nullptr;
  // The resting task holds a reference to this listener: withdrawing it may
  // drop the last one, so it goes last.
  Application::TimedTaskCancel cancel = std::move(resume_);
  resume_ = nullptr;
  if (cancel) cancel();
}

void TcpListener::ClosePending() {
  std::vector<Pending> left;
  {
    std::lock_guard lock(pendingLock_);
    left.swap(pending_);
  }
  for (const Pending& p : left) close(p.handle);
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
  if (state_.WritablePending()) state_.ClearWritable();
  HandOverAccepted();
  if (shortagePending_.exchange(false, std::memory_order_acq_rel) && state_.IsOpen()) RestAfterShortage();
}

std::optional<bool> TcpListener::AcceptOnEventThread() {
  const int listening = state_.Handle();
  uint32_t dropped = 0;
  uint32_t accepted = 0;
  std::vector<Pending> batch;
  bool rearm = true;
  while (accepted < kMaxAcceptedPerRun) {
    SocketAddressBuffer buffer;
    socklen_t length = sizeof buffer;
    const int handle =
        gAcceptCall.load()(listening, reinterpret_cast<sockaddr*>(&buffer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (handle >= 0) {
      batch.push_back(Pending{handle, FromSockaddr(reinterpret_cast<const sockaddr*>(&buffer), length)});
      ++accepted;
      continue;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) break;
    if (error == EINTR) continue;
    if (IsDroppedConnection(error)) {
      // Armed again, a queue that still holds connections is reported
      // again after the thread's other sockets had their turn.
      if (++dropped < kMaxDroppedPerRun) continue;
      break;
    }
    if (IsResourceShortage(error)) {
      // The connection stays queued and accept would fail again at once
      // while the shortage lasts: read stays disabled until the main
      // thread's rest is over.
      shortagePending_.store(true, std::memory_order_release);
      rearm = false;
      break;
    }
    // The main thread closes the listener and tells its user.
    state_.OnSocketError(NetErrorFromErrno(error));
    rearm = false;
    break;
  }
  if (!batch.empty()) {
    std::lock_guard lock(pendingLock_);
    if (pending_.empty()) {
      pending_.swap(batch);
    } else {
      pending_.insert(pending_.end(), batch.begin(), batch.end());
    }
  }
  if (accepted != 0 || !rearm) state_.PostEventTask();
  return rearm;
}

void TcpListener::HandOverAccepted() {
  std::vector<Pending> batch;
  {
    std::lock_guard lock(pendingLock_);
    batch.swap(pending_);
  }
  if (batch.empty()) return;
  // Each connection is made and handed over in turn, after the filter
  // let it through; one the filter turns away, or that comes after the
  // listener closed or lost its user, is closed as it is. Those handed
  // over are registered with the event threads together at the end: one
  // wake-up per thread rather than one per connection. The references
  // here keep them until then, whatever their user does.
  std::vector<InterfacePtr<IBufferedSocket>> handed;
  std::vector<TcpSocket*> made;
  handed.reserve(batch.size());
  made.reserve(batch.size());
  // The caller holds this listener: a user may drop its last reference.
  for (const Pending& p : batch) {
    if (!state_.IsOpen() || !user_ || (filter_ && !filter_(p.remote))) {
      close(p.handle);
      continue;
    }
    TcpSocket* socket = nullptr;
    handed.push_back(TcpSocket::AcceptedUnwatched(p.handle, &socket, p.remote));
    made.push_back(socket);
    user_->OnAccepted(InterfacePtr<ISocket>(handed.back()));
  }
  TcpSocket::WatchAccepted(made);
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
