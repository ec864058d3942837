#include "net/socket/UdpSocket.h"

#include <cassert>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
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
// writable report announces it, then one datagram goes to the user; the
// datagrams still in the inbox get a run each. `skip` names the receive
// errors that only lose one datagram. `flush` empties what the socket holds
// back for sending before the user hears that it may send; false when it
// could not.
template <class User, class Skip, class Deliver, class Flush>
void RunDatagramEvents(SocketEventState& state, DatagramInbox& inbox, User*& user, bool& sendBlocked,
                       WithSender withSender, Skip skip, Deliver deliver, Flush flush) {
  ChargeUsageTag(3, 1);
  if (state.ErrorPending()) {
    state.CloseHandle();
    inbox.Clear();
    if (auto* closing = std::exchange(user, nullptr)) closing->OnClosed(ClosingCode(state.ErrorCode()));
  } else if (state.announce) {
    state.announce = false;
    state.ClearWritable();
    state.PostEventTask();
    sendBlocked = false;
    if (user) user->OnWritable();
  } else if (!inbox.Empty() || state.ReadablePending() || inbox.ReadAgain()) {
    if (state.WritablePending()) state.PostEventTask();
    if (inbox.Empty()) {
      state.ClearReadable();
      // Bounded: each call takes a batch, or loses one datagram to an error
      // that only costs that datagram.
      bool settled = false;
      for (uint32_t call = 0; call < kMaxDatagramsPerRun; ++call) {
        const NetErrorCode code = inbox.Fill(state.Handle(), withSender == WithSender::Yes);
        if (code == 0) {
          // Read stays disabled while the socket gives datagrams: the run
          // after the last of these reads again, and only a read that finds
          // nothing enables the event. A busy socket thus costs neither a
          // change of the watch nor a wake-up of the event thread per batch.
          inbox.SetReadAgain();
          settled = true;
          break;
        }
        if (code == neterr::kWouldBlock) {
          inbox.Clear();
          SocketEventThread::EnableRead(state.Handle(), ReceiveLeft::Nothing);
          settled = true;
          break;
        }
        inbox.Clear();
        if (skip(code)) continue;
        state.RecordError(code);
        settled = true;
        break;
      }
      // Every call lost a datagram: whatever is left raises the event.
      if (!settled) SocketEventThread::EnableRead(state.Handle(), ReceiveLeft::Unknown);
    }
    while (!inbox.Empty() && user != nullptr && state.IsOpen()) {
      DatagramInbox::Datagram datagram = inbox.Take();
      if (!datagram.ok) continue;
      deliver(user, datagram);
      break;
    }
    // The next datagram, a readiness reported while the inbox still held
    // some, or the read after the last datagram gets a run of its own.
    if ((!inbox.Empty() || state.ReadablePending() || inbox.ReadAgain()) && state.IsOpen()) state.PostEventTask();
  } else if (state.WritablePending()) {
    state.ClearWritable();
    sendBlocked = false;
    if (flush() && user) user->OnWritable();
  }
  ChargeUsageTag(3, 15);
}

}  // namespace

// ---- DatagramInbox ----

struct DatagramInbox::Buffers {
  Buffers(uint32_t entries, uint32_t size)
      : entries(entries), size(size), bytes(size_t(entries) * size), from(entries), parts(entries),
        messages(entries), controls(entries) {}
  uint32_t entries;
  uint32_t size;
  std::vector<char> bytes;
  std::vector<SocketAddressBuffer> from;
  std::vector<iovec> parts;
  std::vector<mmsghdr> messages;
  struct alignas(cmsghdr) Control {
    char bytes[CMSG_SPACE(sizeof(int))];
  };
  std::vector<Control> controls;
};

DatagramInbox::DatagramInbox() = default;
DatagramInbox::~DatagramInbox() = default;

bool DatagramInbox::EnableCoalescing(int handle, bool on) {
  const int value = on ? 1 : 0;
  const bool done = setsockopt(handle, SOL_UDP, UDP_GRO, &value, sizeof value) == 0;
  const bool coalesce = on && done;
  if (coalesce != coalesce_) buffers_.reset();
  coalesce_ = coalesce;
  return coalesce_;
}

NetErrorCode DatagramInbox::Fill(int handle, bool wantSender) {
  Clear();
  if (!buffers_) {
    buffers_ = coalesce_ ? std::make_unique<Buffers>(kCoalescedEntries, kCoalescedSize)
                         : std::make_unique<Buffers>(kMaxDatagramsPerRun, kMaxDatagramSize);
  }
  Buffers& b = *buffers_;
  for (uint32_t i = 0; i < b.entries; ++i) {
    b.parts[i] = iovec{b.bytes.data() + size_t(i) * b.size, b.size};
    msghdr& m = b.messages[i].msg_hdr;
    m = msghdr{};
    if (wantSender) {
      m.msg_name = &b.from[i];
      m.msg_namelen = sizeof b.from[i];
    }
    m.msg_iov = &b.parts[i];
    m.msg_iovlen = 1;
    if (coalesce_) {
      m.msg_control = b.controls[i].bytes;
      m.msg_controllen = sizeof b.controls[i].bytes;
    }
    b.messages[i].msg_len = 0;
  }
  int received;
  do {
    received = recvmmsg(handle, b.messages.data(), b.entries, MSG_DONTWAIT, nullptr);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return DatagramError();
  if (received == 0) return neterr::kWouldBlock;
  count_ = uint32_t(received);
  full_ = count_ == b.entries;
  return 0;
}

namespace {

// The segment size of a coalesced block, 0 when it is one datagram.
uint32_t SegmentSize(msghdr& message) {
  if (message.msg_control == nullptr) return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int size = 0;
      std::memcpy(&size, CMSG_DATA(c), sizeof size);
      return size > 0 ? uint32_t(size) : 0;
    }
  }
  return 0;
}

}  // namespace

DatagramInbox::Datagram DatagramInbox::Take() {
  Datagram result;
  if (Empty()) return result;
  const uint32_t i = next_;
  mmsghdr& entry = buffers_->messages[i];
  // A datagram (or block) longer than the buffer is dropped whole, never
  // handed on cut short.
  if ((entry.msg_hdr.msg_flags & MSG_TRUNC) != 0) {
    ++next_;
    offset_ = 0;
    return result;
  }
  const char* block = buffers_->bytes.data() + size_t(i) * buffers_->size;
  const uint32_t length = entry.msg_len;
  const uint32_t segment = SegmentSize(entry.msg_hdr);
  // The coalescing buffer is bigger than a datagram may be: a longer one is
  // lost here as it would be in a plain buffer.
  if ((segment == 0 ? length : segment) > kMaxDatagramSize) {
    ++next_;
    offset_ = 0;
    return result;
  }
  const uint32_t take = segment == 0 ? length - offset_ : std::min(segment, length - offset_);
  result.ok = true;
  result.bytes.assign(block + offset_, take);
  offset_ += take;
  if (offset_ >= length) {
    ++next_;
    offset_ = 0;
  }
  if (entry.msg_hdr.msg_name != nullptr) {
    result.sender = FromSockaddr(reinterpret_cast<const sockaddr*>(&buffers_->from[i]), entry.msg_hdr.msg_namelen);
  }
  return result;
}

// ---- DatagramOutbox ----

namespace {

// The most segments and bytes the system takes in one segmented send.
constexpr size_t kMaxSegments = 64;
constexpr size_t kMaxSegmentedBytes = 65000;

bool SegmentedSendsOn() {
  static const bool on = [] {
    const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (handle < 0) return false;
    int value = 0;
    socklen_t length = sizeof value;
    const bool ok = getsockopt(handle, SOL_UDP, UDP_SEGMENT, &value, &length) == 0;
    close(handle);
    return ok;
  }();
  return on;
}

}  // namespace

void DatagramOutbox::Add(const sockaddr* to, socklen_t length, std::string&& bytes) {
  if (head_ == entries_.size()) Clear();
  Entry& entry = entries_.emplace_back();
  std::memcpy(&entry.to, to, length);
  entry.length = length;
  entry.bytes = std::move(bytes);
}

size_t DatagramOutbox::RunLength(size_t first) const {
  const Entry& lead = entries_[first];
  const size_t size = lead.bytes.size();
  if (!segment_ || size == 0) return 1;
  size_t total = size;
  size_t n = 1;
  while (first + n < entries_.size() && n < kMaxSegments) {
    const Entry& next = entries_[first + n];
    if (next.length != lead.length || std::memcmp(&next.to, &lead.to, lead.length) != 0) break;
    if (next.bytes.empty() || next.bytes.size() > size || total + next.bytes.size() > kMaxSegmentedBytes) break;
    total += next.bytes.size();
    ++n;
    // Only the last segment may be shorter.
    if (next.bytes.size() < size) break;
  }
  return n;
}

DatagramOutbox::Result DatagramOutbox::Flush(int handle, uint64_t& sent, NetErrorCode& code) {
  constexpr size_t kMessages = kMaxDatagramsPerSend;
  mmsghdr messages[kMessages];
  iovec parts[kMaxDatagramsPerSend];
  size_t runs[kMessages];
  alignas(cmsghdr) char controls[kMessages][CMSG_SPACE(sizeof(uint16_t))];
  // Bounded: each call sends at least one message or drops one, or ends.
  for (size_t calls = 0; calls < 4 * kMaxDatagramsPerSend && !Empty(); ++calls) {
    size_t count = 0;
    size_t used = 0;
    for (size_t at = head_; at < entries_.size() && count < kMessages && used < kMaxDatagramsPerSend;) {
      const size_t run = std::min(RunLength(at), kMaxDatagramsPerSend - used);
      msghdr& m = messages[count].msg_hdr;
      m = msghdr{};
      m.msg_name = &entries_[at].to;
      m.msg_namelen = entries_[at].length;
      for (size_t k = 0; k < run; ++k) {
        std::string& bytes = entries_[at + k].bytes;
        parts[used + k] = iovec{bytes.data(), bytes.size()};
      }
      m.msg_iov = &parts[used];
      m.msg_iovlen = run;
      if (run > 1) {
        m.msg_control = controls[count];
        m.msg_controllen = sizeof controls[count];
        cmsghdr* header = CMSG_FIRSTHDR(&m);
        header->cmsg_level = SOL_UDP;
        header->cmsg_type = UDP_SEGMENT;
        header->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        const uint16_t segment = uint16_t(entries_[at].bytes.size());
        std::memcpy(CMSG_DATA(header), &segment, sizeof segment);
      }
      messages[count].msg_len = 0;
      runs[count] = run;
      ++count;
      used += run;
      at += run;
    }
    int done;
    do {
      done = sendmmsg(handle, messages, unsigned(count), MSG_NOSIGNAL);
    } while (done < 0 && errno == EINTR);
    if (done > 0) {
      for (int i = 0; i < done; ++i) {
        for (size_t k = 0; k < runs[i]; ++k) sent += entries_[head_ + k].bytes.size();
        head_ += runs[i];
      }
      continue;
    }
    const int error = errno;
    const NetErrorCode failure = DatagramError();
    if (failure == neterr::kWouldBlock) return Result::WouldBlock;
    if (runs[0] > 1 &&
        (error == EIO || error == EINVAL || error == EMSGSIZE || error == EOPNOTSUPP || error == ENOPROTOOPT)) {
      // The path does not take segmented sends (no offload, or segments
      // above its MTU): each datagram on its own, as before.
      segment_ = false;
      continue;
    }
    if (IsOneOf(failure, kPortSendDrops)) {
      head_ += runs[0];
      continue;
    }
    code = failure;
    return Result::Failed;
  }
  if (Empty()) Clear();
  return Empty() ? Result::Sent : Result::WouldBlock;
}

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

UdpSocket::UdpSocket() : state_(*this), outbox_(SegmentedSendsOn()), tuner_(GetUdpSettings().portSendBuffer) {}

UdpSocket::~UdpSocket() {
  if (cancelTuning_) std::exchange(cancelTuning_, nullptr)();
  FlushOutbox();
  if (flush_.IsQueued()) flush_.GetOwner()->Cancel(&flush_);
  state_.CloseHandle();
}

void* UdpSocket::Cast(InterfaceId id) {
  if (id == kId) return this;
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IMultiPointMessageSocket*>(this));
  return ObjectImpl::Cast(id);
}

PackedAddress UdpSocket::GetLocalAddress() { return AddressOf(state_.Handle(), false); }

void UdpSocket::SetUser(IObj* user) { user_ = CastTo<IMultiPointMessageSocketUser>(user); }

void UdpSocket::Close() {
  FlushOutbox();
  if (flush_.IsQueued()) flush_.GetOwner()->Cancel(&flush_);
  state_.CloseHandle();
  inbox_.Clear();
  outbox_.Clear();
  user_ = nullptr;
}

void UdpSocket::ProcessSocketEvents() {
  InterfacePtr<IObj> hold(ObjectImplRoot::Identity());
  RunDatagramEvents(
      state_, inbox_, user_, sendBlocked_, WithSender::Yes,
      [](NetErrorCode code) { return IsOneOf(code, kPortReadSkips); },
      [](IMultiPointMessageSocketUser* user, DatagramInbox::Datagram& datagram) {
        user->OnMessage(datagram.sender, std::move(datagram.bytes));
      },
      [this] { return FlushOutbox(); });
}

bool UdpSocket::FlushOutbox() {
  if (outbox_.Empty()) return true;
  if (!state_.IsOpen() || state_.ErrorPending()) {
    outbox_.Clear();
    return false;
  }
  uint64_t sent = 0;
  NetErrorCode code = 0;
  const DatagramOutbox::Result result = outbox_.Flush(state_.Handle(), sent, code);
  tuner_.CountSent(sent);
  switch (result) {
    case DatagramOutbox::Result::Sent:
      return true;
    case DatagramOutbox::Result::WouldBlock:
      sendBlocked_ = true;
      SocketEventThread::EnableWrite(state_.Handle());
      return false;
    case DatagramOutbox::Result::Failed:
      outbox_.Clear();
      state_.RecordError(code);
      return false;
  }
  return false;
}

UdpSocket::FlushTask::FlushTask(UdpSocket& owner)
    : PostedTask(&GetNetworkApplication().GetNormalQueue()), owner_(owner) {}

void UdpSocket::FlushTask::Run() {
  if (GetNetworkQueue().HasWork() && waits_ < kMaxWaits && !owner_.outbox_.Empty()) {
    ++waits_;
    Post();
    return;
  }
  waits_ = 0;
  owner_.FlushOutbox();
}

std::string UdpSocket::SendTo(const PackedAddress& destination, std::string&& bytes) {
  if (bytes.size() > kMaxSendSize) return {};
  if (!state_.IsOpen() || state_.ErrorPending() || sendBlocked_) return std::move(bytes);
  SocketAddressBuffer buffer;
  socklen_t length = 0;
  const sockaddr* address = ToSockaddr(destination, buffer, &length);
  if (address == nullptr) return {};  // no address: this datagram alone is dropped
  if (batching_) {
    // Held back until the network work of this moment is done (the flush
    // task waits behind it), so that what a pass sends leaves in one call;
    // a full outbox goes at once.
    outbox_.Add(address, length, std::move(bytes));
    if (outbox_.Size() >= kMaxDatagramsPerSend) {
      FlushOutbox();
    } else {
      flush_.Post();
    }
    return {};
  }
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

void UdpSocket::SetBatching(bool on) {
  if (on == batching_) return;
  batching_ = on;
  if (!on) {
    FlushOutbox();
    if (flush_.IsQueued()) flush_.GetOwner()->Cancel(&flush_);
  }
  // Runs of datagrams from one sender may come as one block (a peer's
  // segmented send over loopback stays whole); the inbox splits them. The
  // buffers change only between batches.
  if (state_.IsOpen() && inbox_.Empty()) inbox_.EnableCoalescing(state_.Handle(), on);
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
  inbox_.Clear();
  user_ = nullptr;
}

void ConnectedUdpSocket::ProcessSocketEvents() {
  InterfacePtr<IObj> hold(ObjectImplRoot::Identity());
  RunDatagramEvents(
      state_, inbox_, user_, sendBlocked_, WithSender::No,
      [](NetErrorCode code) { return code == neterr::kMessageSize; },
      [](IMessageSocketUser* user, DatagramInbox::Datagram& datagram) { user->OnMessage(std::move(datagram.bytes)); },
      [] { return true; });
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
