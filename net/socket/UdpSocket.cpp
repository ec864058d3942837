#include "net/socket/UdpSocket.h"

#include <cassert>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <initializer_list>

#include "core/app/Application.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "core/time/Clock.h"
#include "core/usage/UsageTag.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"
#include "net/socket/SocketAddress.h"

namespace bh {
namespace {

void SetIntOption(int handle, int level, int option, uint32_t value) {
  const int v = static_cast<int>(std::min<uint32_t>(value, INT_MAX));
  setsockopt(handle, level, option, &v, sizeof v);
}

bool SetIntOptionChecked(int handle, int level, int option, uint32_t value) {
  const int v = static_cast<int>(std::min<uint32_t>(value, INT_MAX));
  return setsockopt(handle, level, option, &v, sizeof v) == 0;
}

// A datagram socket's view of an error: the peer's port-unreachable answer
// (ECONNREFUSED here) is a reset of the conversation.
NetErrorCode DatagramError() {
  NetErrorCode code = LastNetError();
  return code == neterr::kConnectionRefused ? neterr::kConnectionReset : code;
}

// The event thread reports the pending socket error as it finds it.
NetErrorCode ClosingCode(NetErrorCode code) {
  return code == neterr::kConnectionRefused ? neterr::kConnectionReset : code;
}

bool IsOneOf(NetErrorCode code, std::initializer_list<NetErrorCode> list) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

struct Received {
  bool ok = false;
  std::string bytes;
  PackedAddress sender;
  NetErrorCode code = 0;
};

// One datagram. A datagram longer than the buffer is reported as too big
// and dropped whole, never handed on cut short.
Received ReceiveDatagram(int handle, bool wantSender) {
  Received result;
  result.bytes.resize(kMaxDatagramSize);
  SocketAddressBuffer from;
  iovec part{result.bytes.data(), result.bytes.size()};
  msghdr message{};
  if (wantSender) {
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
  }
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t received;
  do {
    received = recvmsg(handle, &message, MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received < 0) {
    result.code = DatagramError();
    return result;
  }
  if ((message.msg_flags & MSG_TRUNC) != 0) {
    result.code = neterr::kMessageSize;
    return result;
  }
  result.ok = true;
  result.bytes.resize(static_cast<size_t>(received));
  if (wantSender) result.sender = FromSockaddr(reinterpret_cast<const sockaddr*>(&from), message.msg_namelen);
  return result;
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

int OpenDatagramHandle(int family) {
  const int handle = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (handle >= 0 && family == AF_INET6) SetIntOption(handle, IPPROTO_IPV6, IPV6_V6ONLY, 1);
  return handle;
}

template <class Socket>
UdpOpenResult<Socket> Failed(int handle) {
  const NetErrorCode code = LastNetError();
  if (handle >= 0) close(handle);
  return {nullptr, code};
}

const std::initializer_list<NetErrorCode> kPortReadSkips = {
    neterr::kInvalidArgument,   neterr::kMessageSize,   neterr::kAddressFamilyNotSupported,
    neterr::kNetworkUnreachable, neterr::kNetworkReset, neterr::kConnectionReset,
    neterr::kHostDown,          neterr::kHostUnreachable};
const std::initializer_list<NetErrorCode> kPortSendDrops = {
    neterr::kInvalidArgument,    neterr::kMessageSize,   neterr::kAddressFamilyNotSupported,
    neterr::kAddressNotAvailable, neterr::kNetworkUnreachable, neterr::kNoBufferSpace,
    neterr::kHostDown,           neterr::kHostUnreachable};

enum class WithSender { No, Yes };

// One run of a datagram socket's events: an error closes it, a first
// writable report announces it, then up to kMaxDatagramsPerRun datagrams go
// to the user. `skip` names the receive errors that only lose one datagram.
template <class User, class Skip, class Deliver>
void RunDatagramEvents(SocketEventState& state, User*& user, bool& sendBlocked, WithSender withSender,
                       Skip skip, Deliver deliver) {
  ChargeUsageTag(3, 1);
  if (state.ErrorPending()) {
    state.CloseHandle();
    if (auto* closing = std::exchange(user, nullptr)) closing->OnClosed(ClosingCode(state.ErrorCode()));
  } else if (state.announce) {
    state.announce = false;
    state.ClearWritable();
    state.PostEventTask();
    sendBlocked = false;
    if (user) user->OnWritable();
  } else if (state.ReadablePending()) {
    if (state.WritablePending()) state.PostEventTask();
    state.ClearReadable();
    for (uint32_t read = 0; user != nullptr && state.IsOpen(); ++read) {
      if (read == kMaxDatagramsPerRun) {
        // Level-triggered: datagrams still waiting raise the event again,
        // and the main loop serves other work before the next run.
        SocketEventThread::EnableRead(state.Handle());
        break;
      }
      Received datagram = ReceiveDatagram(state.Handle(), withSender == WithSender::Yes);
      if (datagram.ok) {
        deliver(user, datagram);
        continue;
      }
      if (datagram.code == neterr::kWouldBlock) {
        SocketEventThread::EnableRead(state.Handle());
        break;
      }
      if (skip(datagram.code)) continue;
      state.RecordError(datagram.code);
      break;
    }
  } else if (state.WritablePending()) {
    state.ClearWritable();
    sendBlocked = false;
    if (user) user->OnWritable();
  }
  ChargeUsageTag(3, 15);
}

}  // namespace

UdpSettings& GetUdpSettings() {
  static UdpSettings settings;
  return settings;
}

// ---- UdpSocket ----

UdpOpenResult<IMultiPointMessageSocket> UdpOpen(const PackedAddress& local) {
  assert(OnNetworkMainThread());
  const bool ipv6 = IsPackedIpv6(local);
  PackedAddress bindTo = local;
  const bool joinGroup = !ipv6 && IsMulticastAddress(local);
  if (joinGroup) bindTo = PackAddress(std::string(4, '\0'), PackedPort(local));

  const int handle = OpenDatagramHandle(ipv6 ? AF_INET6 : AF_INET);
  if (handle < 0) return Failed<IMultiPointMessageSocket>(-1);
  const UdpSettings& settings = GetUdpSettings();
  SocketAddressBuffer buffer;
  socklen_t length = 0;
  const sockaddr* address = ToSockaddr(bindTo, buffer, &length);
  if (!SetIntOptionChecked(handle, SOL_SOCKET, SO_REUSEADDR, 1) ||
      !SetIntOptionChecked(handle, SOL_SOCKET, SO_RCVBUF, settings.portReceiveBuffer) ||
      !SetIntOptionChecked(handle, SOL_SOCKET, SO_SNDBUF, settings.portSendBuffer)) {
    return Failed<IMultiPointMessageSocket>(handle);
  }
  if (address == nullptr) {
    close(handle);
    return {nullptr, neterr::kInvalidArgument};
  }
  if (bind(handle, address, length) != 0) return Failed<IMultiPointMessageSocket>(handle);
  if (joinGroup) {
    ip_mreq request{};
    std::copy_n(local.data(), 4, reinterpret_cast<char*>(&request.imr_multiaddr));
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
      return Failed<IMultiPointMessageSocket>(handle);
    }
  }

  auto* socket = new RefCounted<UdpSocket>();
  InterfacePtr<IMultiPointMessageSocket> result(static_cast<IMultiPointMessageSocket*>(socket));
  socket->state_.SetHandle(handle);
  socket->state_.announce = true;
  socket->state_.PostEventTask();
  socket->state_.Register();
  socket->TuneSendBuffer();
  return {std::move(result), 0};
}

UdpSocket::UdpSocket() : state_(*this), tuner_(GetUdpSettings().portSendBuffer) {}

UdpSocket::~UdpSocket() {
  if (cancelTuning_) std::exchange(cancelTuning_, nullptr)();
  state_.CloseHandle();
}

void* UdpSocket::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IMultiPointMessageSocket*>(this));
  return ObjectImpl::Cast(id);
}

PackedAddress UdpSocket::GetLocalAddress() { return AddressOf(state_.Handle(), false); }

void UdpSocket::SetUser(IObj* user) { user_ = CastTo<IMultiPointMessageSocketUser>(user); }

void UdpSocket::Close() {
  state_.CloseHandle();
  user_ = nullptr;
}

void UdpSocket::ProcessSocketEvents() {
  InterfacePtr<IObj> hold(ObjectImplRoot::Identity());
  RunDatagramEvents(state_, user_, sendBlocked_, WithSender::Yes, [](NetErrorCode code) {
    return IsOneOf(code, kPortReadSkips);
  }, [](IMultiPointMessageSocketUser* user, Received& datagram) {
    user->OnMessage(datagram.sender, std::move(datagram.bytes));
  });
}

std::string UdpSocket::SendTo(const PackedAddress& destination, std::string&& bytes) {
  if (bytes.size() > kMaxSendSize) return {};
  if (!state_.IsOpen() || state_.ErrorPending() || sendBlocked_) return std::move(bytes);
  SocketAddressBuffer buffer;
  socklen_t length = 0;
  const sockaddr* address = ToSockaddr(destination, buffer, &length);
  if (address == nullptr) return {};  // no address: this datagram alone is dropped
  ssize_t sent;
  do {
    sent = sendto(state_.Handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL, address, length);
  } while (sent < 0 && errno == EINTR);
  if (sent > 0) {
    tuner_.CountSent(static_cast<uint64_t>(sent));
    return {};
  }
  if (sent == 0) return std::move(bytes);
  const NetErrorCode code = DatagramError();
  if (code == neterr::kWouldBlock) {
    sendBlocked_ = true;
    SocketEventThread::EnableWrite(state_.Handle());
    return std::move(bytes);
  }
  if (IsOneOf(code, kPortSendDrops)) return {};
  state_.RecordError(code);
  return std::move(bytes);
}

void UdpSocket::RequestWritable() {
  if (sendBlocked_ || !state_.IsOpen() || state_.ErrorPending()) return;
  state_.SetWritable();
  state_.PostEventTask();
}

void UdpSocket::TuneSendBuffer() {
  // The destructor cancels the task, on the main thread where it runs, so
  // it never runs after the socket is gone.
  cancelTuning_ = GetNetworkApplication().ScheduleAt(MonotonicNanoseconds() + kTuneIntervalNs,
                                                     [this] { TuneSendBuffer(); });
  const auto size =
      tuner_.Measure(static_cast<uint32_t>(MonotonicMilliseconds()), GetUdpSettings().autoSendBuffer != 0);
  if (size && state_.IsOpen() && !state_.ErrorPending()) SetIntOption(state_.Handle(), SOL_SOCKET, SO_SNDBUF, *size);
}

Value UdpSocket::Get(const Value& key) { return key == kDataKey ? data_ : Value(); }
const Value& UdpSocket::GetRef(const Value& key) { return key == kDataKey ? data_ : PropertyMap::EmptyValue(); }
void UdpSocket::ForEach(uint32_t, const Visitor& visitor) {
  if (!data_.IsEmpty()) visitor(Value(kDataKey), data_);
}
Value UdpSocket::Set(const Value& key, Value value) {
  if (!(key == kDataKey)) return Value();
  data_.Swap(value);
  return value;
}

// ---- ConnectedUdpSocket ----

UdpOpenResult<IMessageSocket> UdpConnect(const PackedAddress& local, const PackedAddress& remote) {
  assert(OnNetworkMainThread());
  const int handle = OpenDatagramHandle(IsPackedIpv6(remote) ? AF_INET6 : AF_INET);
  if (handle < 0) return Failed<IMessageSocket>(-1);
  const UdpSettings& settings = GetUdpSettings();
  if (!SetIntOptionChecked(handle, SOL_SOCKET, SO_RCVBUF, settings.connectedReceiveBuffer) ||
      !SetIntOptionChecked(handle, SOL_SOCKET, SO_SNDBUF, settings.connectedSendBuffer)) {
    return Failed<IMessageSocket>(handle);
  }
  SocketAddressBuffer buffer;
  socklen_t length = 0;
  if (const sockaddr* address = ToSockaddr(local, buffer, &length)) {
    if (bind(handle, address, length) != 0) return Failed<IMessageSocket>(handle);
  }
  const sockaddr* address = ToSockaddr(remote, buffer, &length);
  if (address == nullptr) {
    close(handle);
    return {nullptr, neterr::kInvalidArgument};
  }
  if (connect(handle, address, length) != 0 && errno != EINPROGRESS && errno != EAGAIN) {
    return Failed<IMessageSocket>(handle);
  }
  auto* socket = new RefCounted<ConnectedUdpSocket>();
  InterfacePtr<IMessageSocket> result(static_cast<IMessageSocket*>(socket));
  socket->state_.SetHandle(handle);
  socket->state_.announce = true;
  socket->state_.PostEventTask();
  socket->state_.Register();
  return {std::move(result), 0};
}

ConnectedUdpSocket::~ConnectedUdpSocket() { state_.CloseHandle(); }

void* ConnectedUdpSocket::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IMessageSocket*>(this));
  return ObjectImpl::Cast(id);
}

PackedAddress ConnectedUdpSocket::GetLocalAddress() { return AddressOf(state_.Handle(), false); }
PackedAddress ConnectedUdpSocket::GetRemoteAddress() { return AddressOf(state_.Handle(), true); }

void ConnectedUdpSocket::SetUser(IObj* user) { user_ = CastTo<IMessageSocketUser>(user); }

void ConnectedUdpSocket::Close() {
  state_.CloseHandle();
  user_ = nullptr;
}

void ConnectedUdpSocket::ProcessSocketEvents() {
  InterfacePtr<IObj> hold(ObjectImplRoot::Identity());
  RunDatagramEvents(state_, user_, sendBlocked_, WithSender::No, [](NetErrorCode code) {
    return code == neterr::kMessageSize;
  }, [](IMessageSocketUser* user, Received& datagram) { user->OnMessage(std::move(datagram.bytes)); });
}

std::string ConnectedUdpSocket::Send(std::string&& bytes) {
  if (bytes.size() > kMaxSendSize) return {};
  if (!state_.IsOpen() || state_.ErrorPending() || sendBlocked_) return std::move(bytes);
  ssize_t sent;
  do {
    sent = send(state_.Handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent > 0) return {};
  if (sent == 0) return std::move(bytes);
  const NetErrorCode code = DatagramError();
  if (code == neterr::kWouldBlock) {
    sendBlocked_ = true;
    SocketEventThread::EnableWrite(state_.Handle());
    return std::move(bytes);
  }
  if (code == neterr::kMessageSize || code == neterr::kNoBufferSpace) return {};
  state_.RecordError(code);
  return std::move(bytes);
}

void ConnectedUdpSocket::RequestWritable() {
  if (sendBlocked_ || !state_.IsOpen() || state_.ErrorPending()) return;
  state_.SetWritable();
  state_.PostEventTask();
}

Value ConnectedUdpSocket::Get(const Value& key) { return key == kDataKey ? data_ : Value(); }
const Value& ConnectedUdpSocket::GetRef(const Value& key) {
  return key == kDataKey ? data_ : PropertyMap::EmptyValue();
}
void ConnectedUdpSocket::ForEach(uint32_t, const Visitor& visitor) {
  if (!data_.IsEmpty()) visitor(Value(kDataKey), data_);
}
Value ConnectedUdpSocket::Set(const Value& key, Value value) {
  if (!(key == kDataKey)) return Value();
  data_.Swap(value);
  return value;
}

}  // namespace bh
