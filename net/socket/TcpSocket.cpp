#include "net/socket/TcpSocket.h"

#include <cassert>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "core/app/MainLoopQueue.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "core/usage/UsageTag.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"
#include "net/socket/SocketAddress.h"

namespace bh {
namespace {

// The report of an attempt that failed before it had a socket: it runs as
// a task of its own so that the completion never runs inside TcpConnect.
class FailureReport final : public PostedTask {
 public:
  // The abort callable's view of the report: null once it has run or been
  // withdrawn.
  using Link = std::shared_ptr<FailureReport*>;

  FailureReport(NetErrorCode code, ConnectCompletion completion, Link link)
      : PostedTask(&GetNetworkTaskQueue()), code_(code), completion_(std::move(completion)), link_(std::move(link)) {
    *link_ = this;
  }

  void Run() override {
    *link_ = nullptr;
    ConnectCompletion completion = std::move(completion_);
    const NetErrorCode code = code_;
    delete this;
    if (completion) completion(nullptr, code);
  }

 private:
  NetErrorCode code_;
  ConnectCompletion completion_;
  Link link_;
};

AbortCallable ReportFailure(NetErrorCode code, ConnectCompletion completion) {
  auto link = std::make_shared<FailureReport*>(nullptr);
  (new FailureReport(code, std::move(completion), link))->Post();
  return [link] {
    // Destroying a queued task takes it out of its queue.
    if (FailureReport* report = std::exchange(*link, nullptr)) delete report;
  };
}

PackedAddress AddressOf(int handle, bool remote) {
  if (handle < 0) return {};
  SocketAddressBuffer buffer;
  socklen_t length = sizeof buffer;
  const int result = remote ? getpeername(handle, reinterpret_cast<sockaddr*>(&buffer), &length)
                            : getsockname(handle, reinterpret_cast<sockaddr*>(&buffer), &length);
  if (result != 0) return {};
  return FromSockaddr(reinterpret_cast<const sockaddr*>(&buffer), length);
}

void SetBufferOption(int handle, int option, uint32_t size) {
  const int value = static_cast<int>(std::min<uint32_t>(size, INT_MAX));
  setsockopt(handle, SOL_SOCKET, option, &value, sizeof value);
}

}  // namespace

AbortCallable TcpConnect(const PackedAddress& local, const PackedAddress& remote, ConnectCompletion completion) {
  assert(OnNetworkMainThread());
  const int family = IsPackedIpv6(remote) ? AF_INET6 : AF_INET;
  const int handle = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (handle < 0) return ReportFailure(LastNetError(), std::move(completion));

  SocketAddressBuffer localBuffer;
  SocketAddressBuffer remoteBuffer;
  socklen_t localLength = 0;
  socklen_t remoteLength = 0;
  ToSockaddr(local, localBuffer, &localLength);
  sockaddr* remoteAddress = ToSockaddr(remote, remoteBuffer, &remoteLength);
  if (family == AF_INET6) {
    const int on = 1;
    setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  if (localLength != 0 && bind(handle, reinterpret_cast<sockaddr*>(&localBuffer), localLength) != 0) {
    const NetErrorCode code = LastNetError();
    close(handle);
    return ReportFailure(code, std::move(completion));
  }
  if (connect(handle, remoteAddress ? remoteAddress : reinterpret_cast<sockaddr*>(&remoteBuffer), remoteLength) !=
          0 &&
      errno != EINPROGRESS) {
    const NetErrorCode code = LastNetError();
    close(handle);
    return ReportFailure(code, std::move(completion));
  }

  auto* socket = new RefCounted<TcpSocket>();
  InterfacePtr<IBufferedSocket> abortReference(static_cast<IBufferedSocket*>(socket));
  InterfacePtr<IBufferedSocket> completionReference = abortReference;
  socket->connectCompletion_ = [self = std::move(completionReference),
                                completion = std::move(completion)](NetErrorCode code) {
    if (!completion) return;
    if (code == 0) {
      completion(self, 0);
    } else {
      completion(nullptr, code);
    }
  };
  socket->state_.SetHandle(handle);
  socket->state_.connecting = true;
  socket->state_.Register();
  socket->sendBufferSize_ = TcpSocket::kInitialSendBufferSize;
  socket->receiveBufferSize_ = TcpSocket::kInitialReceiveBufferSize;
  SetBufferOption(handle, SO_SNDBUF, TcpSocket::kInitialSendBufferSize);
  SetBufferOption(handle, SO_RCVBUF, TcpSocket::kInitialReceiveBufferSize);
  return [socket = std::move(abortReference)]() mutable {
    if (socket) {
      socket->Close();
      socket.Reset();
    }
  };
}

InterfacePtr<IBufferedSocket> TcpSocket::Accepted(int handle) {
  std::vector<InterfacePtr<IBufferedSocket>> one = AcceptedBatch({handle});
  return std::move(one.front());
}

std::vector<InterfacePtr<IBufferedSocket>> TcpSocket::AcceptedBatch(const std::vector<int>& handles) {
  assert(OnNetworkMainThread());
  std::vector<InterfacePtr<IBufferedSocket>> result;
  std::vector<TcpSocket*> made;
  result.reserve(handles.size());
  made.reserve(handles.size());
  for (const int handle : handles) {
    TcpSocket* socket = nullptr;
    result.push_back(AcceptedUnwatched(handle, &socket));
    made.push_back(socket);
  }
  WatchAccepted(made);
  return result;
}

InterfacePtr<IBufferedSocket> TcpSocket::AcceptedUnwatched(int handle, TcpSocket** made, PackedAddress remote) {
  assert(OnNetworkMainThread());
  auto* socket = new RefCounted<TcpSocket>();
  InterfacePtr<IBufferedSocket> result(static_cast<IBufferedSocket*>(socket));
  socket->state_.SetHandle(handle);
  socket->state_.announce = true;
  socket->state_.PostEventTask();
  socket->readAhead_ = true;
  socket->remote_ = std::move(remote);
  socket->sendBufferSize_ = kInitialSendBufferSize;
  socket->receiveBufferSize_ = kInitialReceiveBufferSize;
  SetBufferOption(handle, SO_SNDBUF, kInitialSendBufferSize);
  SetBufferOption(handle, SO_RCVBUF, kInitialReceiveBufferSize);
  *made = socket;
  return result;
}

void TcpSocket::WatchAccepted(const std::vector<TcpSocket*>& sockets) {
  assert(OnNetworkMainThread());
  std::vector<int> handles;
  std::vector<SocketEventHandler*> handlers;
  handles.reserve(sockets.size());
  handlers.reserve(sockets.size());
  for (TcpSocket* socket : sockets) {
    if (!socket->state_.IsOpen()) continue;
    handles.push_back(socket->state_.Handle());
    handlers.push_back(&socket->state_);
  }
  if (handles.empty()) return;
  // A failed registration is reported to the socket's own state, which
  // tells its user as a single registration does.
  std::unique_ptr<bool[]> added(new bool[handles.size()]);
  SocketEventThread::AddSockets(handles.data(), handlers.data(), handles.size(), added.get(), true);
}

TcpSocket::~TcpSocket() { state_.CloseHandle(); }

void* TcpSocket::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IBufferedSocket*>(this));
  return ObjectImpl::Cast(id);
}

PackedAddress TcpSocket::GetLocalAddress() { return AddressOf(state_.Handle(), false); }
PackedAddress TcpSocket::GetRemoteAddress() {
  // A connection that failed has no peer any more, as the system says.
  if (!remote_.empty() && state_.IsOpen() && !state_.ErrorPending()) return remote_;
  return AddressOf(state_.Handle(), true);
}

void TcpSocket::SetUser(IObj* user) {
  IBufferedSocketUser* next = CastTo<IBufferedSocketUser>(user);
  if (next == user_) return;
  user_ = next;
}

ISocketUser* TcpSocket::GetUser() { return user_; }

void TcpSocket::Close() {
  state_.CloseHandle();
  user_ = nullptr;
  // Dropping the completion may drop the last reference to this socket:
  // it goes when this function ends.
  std::function<void(NetErrorCode)> dropped = std::move(connectCompletion_);
  connectCompletion_ = nullptr;
}

void TcpSocket::ProcessSocketEvents() {
  // The user may drop its references in any call below.
  InterfacePtr<IObj> hold(Self());
  ChargeUsageTag(3, 1);
  if (state_.ErrorPending()) {
    state_.CloseHandle();
    const NetErrorCode code = state_.ErrorCode();
    if (state_.connecting) {
      if (connectCompletion_) {
        if (code != 0) user_ = nullptr;
        std::function<void(NetErrorCode)> completion = std::move(connectCompletion_);
        connectCompletion_ = nullptr;
        ChargeUsageTag(3, 15);
        completion(code);
      }
      return;
    }
    if (IBufferedSocketUser* user = std::exchange(user_, nullptr)) user->OnClosed(code);
    return;
  }
  if (state_.connecting && (state_.ReadablePending() || state_.WritablePending())) {
    state_.connecting = false;
    state_.announce = true;
    state_.PostEventTask();
    std::function<void(NetErrorCode)> completion = std::move(connectCompletion_);
    connectCompletion_ = nullptr;
    ChargeUsageTag(3, 15);
    if (completion) completion(0);
    return;
  }
  if (state_.announce) {
    state_.announce = false;
    state_.ClearWritable();
    state_.PostEventTask();
    writeBlocked_ = false;
    if (user_) user_->OnWritable();
    return;
  }
  if (state_.ReadablePending()) {
    if (state_.WritablePending()) state_.PostEventTask();
    state_.ClearReadable();
    if (user_) user_->OnReadable();
    return;
  }
  if (state_.WritablePending()) {
    state_.ClearWritable();
    writeBlocked_ = false;
    if (user_) user_->OnWritable();
  }
}

void TcpSocket::ReadOnEventThread() {
  if (!readAhead_) return;
  // Removal waits for the event thread's dispatch: the descriptor stays
  // open while this runs.
  const int handle = state_.Handle();
  if (handle < 0) return;
  std::lock_guard lock(aheadLock_);
  // What was read before is still the user's: it hears of it already.
  if (aheadEnd_ != AheadEnd::None) return;
  knownEmpty_ = false;
  char buffer[16384];
  size_t got = 0;
  AheadEnd end = AheadEnd::More;
  // Each pass takes bytes or ends: a short read is followed by one that
  // tells whether the socket is empty or the peer has closed.
  while (got < sizeof buffer) {
    const ssize_t received = recv(handle, buffer + got, sizeof buffer - got, 0);
    if (received > 0) {
      got += static_cast<size_t>(received);
      continue;
    }
    if (received == 0) {
      end = AheadEnd::Closed;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      end = AheadEnd::Empty;
      break;
    }
    aheadError_ = LastNetError();
    end = AheadEnd::Failed;
    break;
  }
  ahead_.assign(buffer, got);
  aheadEnd_ = end;
}

std::string TcpSocket::Receive(uint32_t limit) {
  // A limit of 0 reads nothing; a receive of 0 bytes would look like the
  // peer's close.
  if (!state_.IsOpen() || state_.ErrorPending() || limit == 0) return {};
  const int handle = state_.Handle();
  const size_t most = std::min(limit, kMaxReceive);
  std::unique_lock lock(aheadLock_, std::defer_lock);
  std::string bytes;
  // The end that came after bytes handed over now waits for the next
  // receive, which the user is told to make.
  auto endLater = [this, &bytes, &lock](AheadEnd end, NetErrorCode code) {
    aheadEnd_ = end;
    aheadError_ = code;
    lock.unlock();
    state_.PostReadable();
    return std::move(bytes);
  };
  if (readAhead_) {
    lock.lock();
    if (aheadEnd_ == AheadEnd::None) {
      if (knownEmpty_) return {};
    } else if (ahead_.size() > most) {
      bytes.assign(ahead_, 0, most);
      ahead_.erase(0, most);
      lock.unlock();
      // No event reports the rest, which is no longer in the socket.
      state_.PostReadable();
      return bytes;
    } else {
      bytes = std::move(ahead_);
      ahead_.clear();
      const AheadEnd end = std::exchange(aheadEnd_, AheadEnd::None);
      switch (end) {
        case AheadEnd::None:
        case AheadEnd::More:
          break;
        case AheadEnd::Empty:
          knownEmpty_ = true;
          lock.unlock();
          SocketEventThread::EnableRead(handle, ReceiveLeft::Nothing);
          return bytes;
        case AheadEnd::Closed:
        case AheadEnd::Failed: {
          const NetErrorCode code = end == AheadEnd::Closed ? 0 : aheadError_;
          if (!bytes.empty()) return endLater(end, code);
          lock.unlock();
          state_.RecordError(code);
          return {};
        }
      }
    }
  }
  // Everything waiting, up to the limit. Most receives are small: they go
  // through a buffer on the stack without asking first how much waits, and
  // one that took less than it asked for has emptied the socket. Only a
  // full buffer asks how much more there is.
  const size_t have = bytes.size();
  if (have == most) {
    if (lock.owns_lock()) lock.unlock();
    SocketEventThread::EnableRead(handle, ReceiveLeft::Unknown);
    return bytes;
  }
  char first[16384];
  const size_t firstSize = std::min(most - have, sizeof first);
  ssize_t received;
  do {
    received = recv(handle, first, firstSize, 0);
  } while (received < 0 && errno == EINTR);
  if (received > 0) {
    bytes.append(first, static_cast<size_t>(received));
    ReceiveLeft left = ReceiveLeft::Nothing;
    if (static_cast<size_t>(received) == firstSize) {
      left = ReceiveLeft::Unknown;
      int waiting = 0;
      if (most > have + firstSize && ioctl(handle, FIONREAD, &waiting) == 0 && waiting > 0) {
        const size_t more = std::min(static_cast<size_t>(waiting), most - have - firstSize);
        bytes.resize(have + firstSize + more);
        ssize_t got;
        do {
          got = recv(handle, bytes.data() + have + firstSize, more, 0);
        } while (got < 0 && errno == EINTR);
        // A failure or the end here is met again by the next receive.
        bytes.resize(have + firstSize + (got > 0 ? static_cast<size_t>(got) : 0));
      }
    }
    if (lock.owns_lock()) lock.unlock();
    SocketEventThread::EnableRead(handle, left);
    return bytes;
  }
  if (received == 0) {
    if (have != 0) return endLater(AheadEnd::Closed, 0);
    if (lock.owns_lock()) lock.unlock();
    // The peer ended the connection; the user hears it from the event task.
    state_.RecordError(0);
    return {};
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    // Read is enabled again below: what comes from now on is read ahead
    // and reported.
    if (readAhead_) knownEmpty_ = true;
    if (lock.owns_lock()) lock.unlock();
    SocketEventThread::EnableRead(handle, ReceiveLeft::Nothing);
    return bytes;
  }
  const NetErrorCode code = LastNetError();
  if (have != 0) return endLater(AheadEnd::Failed, code);
  if (lock.owns_lock()) lock.unlock();
  state_.RecordError(code);
  return {};
}

std::string TcpSocket::Send(std::string&& bytes, uint32_t limit) {
  if (!state_.IsOpen() || state_.ErrorPending() || writeBlocked_) return std::move(bytes);
  const size_t size = std::min<size_t>({bytes.size(), limit, size_t(INT_MAX)});
  if (size == 0) return std::move(bytes);
  const int handle = state_.Handle();
  ssize_t sent;
  do {
    sent = send(handle, bytes.data(), size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent >= 0) {
    if (static_cast<size_t>(sent) == bytes.size()) return {};
    bytes.erase(0, static_cast<size_t>(sent));
    return std::move(bytes);
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    // The next write event clears it; the user hears OnWritable then.
    writeBlocked_ = true;
    SocketEventThread::EnableWrite(handle);
  } else {
    state_.RecordError(LastNetError());
  }
  return std::move(bytes);
}

void TcpSocket::RequestWritable() {
  if (writeBlocked_ || !state_.IsOpen() || state_.ErrorPending()) return;
  state_.SetWritable();
  state_.PostEventTask();
}

uint32_t TcpSocket::BytesAvailable() {
  if (!state_.IsOpen() || state_.ErrorPending()) return 0;
  size_t ahead = 0;
  if (readAhead_) {
    std::lock_guard lock(aheadLock_);
    ahead = ahead_.size();
  }
  int waiting = 0;
  if (ioctl(state_.Handle(), FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
  return static_cast<uint32_t>(std::min<size_t>(ahead + static_cast<size_t>(waiting), kMaxReceive));
}

uint32_t TcpSocket::SendChunkSize() {
  if (!state_.IsOpen() || state_.ErrorPending()) return 0;
  return static_cast<uint32_t>(uint64_t(sendBufferSize_) * 3 / 4);
}

void TcpSocket::ApplyBufferSize(int option, uint32_t size) {
  if (state_.IsOpen() && !state_.ErrorPending()) SetBufferOption(state_.Handle(), option, size);
}

void TcpSocket::SetReceiveBufferSize(uint32_t size) {
  size = std::clamp(size, kMinBufferSize, kMaxBufferSize);
  if (size == receiveBufferSize_) return;
  receiveBufferSize_ = size;
  ApplyBufferSize(SO_RCVBUF, size);
}

void TcpSocket::SetSendBufferSize(uint32_t size) {
  size = std::clamp(size, kMinBufferSize, kMaxBufferSize);
  if (size == sendBufferSize_) return;
  sendBufferSize_ = size;
  ApplyBufferSize(SO_SNDBUF, size);
}

Value TcpSocket::Get(const Value& key) {
  if (key == kRecvBufSizeKey) return Value(receiveBufferSize_);
  if (key == kSendBufSizeKey) return Value(sendBufferSize_);
  if (key == kDataKey) return data_;
  return Value();
}

const Value& TcpSocket::GetRef(const Value& key) {
  if (key == kDataKey) return data_;
  return PropertyMap::EmptyValue();
}

void TcpSocket::ForEach(uint32_t, const Visitor& visitor) {
  if (!data_.IsEmpty()) visitor(Value(kDataKey), data_);
}

Value TcpSocket::Set(const Value& key, Value value) {
  if (key == kRecvBufSizeKey || key == kSendBufSizeKey) {
    // Stored as given: the clamp of the setters does not apply here.
    const bool receive = key == kRecvBufSizeKey;
    uint32_t& stored = receive ? receiveBufferSize_ : sendBufferSize_;
    const uint32_t former = stored;
    const uint32_t size = ValueLow32(value);
    if (size != former) {
      stored = size;
      ApplyBufferSize(receive ? SO_RCVBUF : SO_SNDBUF, size);
    }
    return Value(former);
  }
  if (key == kDataKey) {
    data_.Swap(value);
    return value;
  }
  return Value();
}

}  // namespace bh
