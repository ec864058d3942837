#include "net/icmp/IcmpPinger.h"

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <linux/errqueue.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/ThreadPool.h"
#include "core/time/Clock.h"
#include "net/NetError.h"
#include "net/NetworkLoop.h"
#include "net/socket/SocketAddress.h"

namespace bh {
namespace {

constexpr char kPayload[] = "abcdefghijklmnopqrstuvwabcdefghi";
constexpr size_t kPayloadSize = 32;

uint16_t Checksum(const unsigned char* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += uint32_t(data[i]) << 8 | data[i + 1];
  if (size % 2) sum += uint32_t(data[size - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

ThreadPool& PingPool() {
  static std::unique_ptr<ThreadPool> pool;
  static MainLoopQueue* deliverTo = nullptr;
  if (!pool || deliverTo != &GetNetworkTaskQueue()) {
    if (pool) pool->Stop();
    deliverTo = &GetNetworkTaskQueue();
    pool = std::make_unique<ThreadPool>(16, deliverTo);
  }
  return *pool;
}

struct PingState {
  PackedAddress source;
  PackedAddress destination;
  uint32_t interval = 0;
  uint32_t remaining = 0;
  std::function<void(uint32_t)> onReply;
  std::function<void(uint32_t)> onDone;
  std::function<void()> cancel;
  bool cancelled = false;
};

void PingStep(const std::shared_ptr<PingState>& state);

void PingCompleted(const std::shared_ptr<PingState>& state, const EchoResult& result, uint64_t duration) {
  if (state->cancelled) return;
  if (state->remaining != 0 && --state->remaining == 0) {
    state->cancel = PostCancellableTask(GetNetworkTaskQueue(), [state] {
      if (!state->cancelled && state->onDone) state->onDone(0);
    });
  } else if (duration < state->interval) {
    // Pending work holds the operation: the caller may drop its handle.
    state->cancel = GetNetworkApplication().ScheduleAt(
        MonotonicNanoseconds() + (state->interval - duration) * 1'000'000ull, [state] { PingStep(state); });
  } else {
    state->cancel = PostCancellableTask(GetNetworkTaskQueue(), [state] { PingStep(state); });
  }
  if (state->onReply) state->onReply(result.time);
}

void PingStep(const std::shared_ptr<PingState>& state) {
  if (state->cancelled) return;
  PackedAddress source = state->source;
  PackedAddress destination = state->destination;
  auto job = PingPool().Post(
      [source, destination, state]() -> ThreadPool::Result {
        const auto start = std::chrono::steady_clock::now();
        EchoResult result = SendIcmpEcho(source, destination, 64);
        const uint64_t duration = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        return [state, result, duration] { PingCompleted(state, result, duration); };
      },
      0);
  state->cancel = [job] { job(ThreadPool::kCancelLinger); };
}

struct TraceState {
  PackedAddress source;
  PackedAddress destination;
  uint32_t maxHops = 32;
  uint32_t hop = 1;
  std::function<void(const PackedAddress&)> onHop;
  std::function<void(uint32_t)> onDone;
  std::function<void()> cancel;
  bool cancelled = false;
};

void FinishTrace(const std::shared_ptr<TraceState>& state, uint32_t code) {
  state->cancel = PostCancellableTask(GetNetworkTaskQueue(), [state, code] {
    if (!state->cancelled && state->onDone) state->onDone(code);
  });
}

void TraceStep(const std::shared_ptr<TraceState>& state) {
  if (state->cancelled) return;
  const uint32_t hop = state->hop++;
  if (hop > state->maxHops) {
    FinishTrace(state, neterr::kMaxHopsExceeded);
    return;
  }
  PackedAddress source = state->source;
  PackedAddress destination = state->destination;
  auto job = PingPool().Post(
      [source, destination, hop, state]() -> ThreadPool::Result {
        EchoResult result = SendIcmpEcho(source, destination, static_cast<uint8_t>(std::min<uint32_t>(hop, 255)));
        return [state, result] {
          if (state->cancelled) return;
          if (result.time != 0 && result.hop.empty()) {
            FinishTrace(state, 0);
            if (state->onHop) state->onHop(state->destination);
            return;
          }
          state->cancel = PostCancellableTask(GetNetworkTaskQueue(), [state] { TraceStep(state); });
          if (state->onHop) state->onHop(result.hop);
        };
      },
      0);
  state->cancel = [job] { job(ThreadPool::kCancelLinger); };
}

}  // namespace

EchoResult SendIcmpEcho(const PackedAddress& source, const PackedAddress& destination, uint8_t timeToLive) {
  const bool ipv6 = IsPackedIpv6(destination);
  if (!ipv6 && !IsPackedIpv4(destination)) return {};
  const int family = ipv6 ? AF_INET6 : AF_INET;
  const int protocol = ipv6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  bool raw = false;
  int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    fd = socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    raw = true;
  }
  if (fd < 0) return {};
  const int on = 1;
  if (!raw) {
    // Datagram ICMP sockets report "time exceeded" through the error queue.
    if (ipv6) {
      setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
    } else {
      setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    }
  }
  const int ttl = timeToLive;
  if (ipv6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
  } else {
    setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  }
  SocketAddressBuffer buffer;
  socklen_t length = 0;
  if (source.size() == destination.size()) {
    if (const sockaddr* from = ToSockaddr(WithPort(source, 0), buffer, &length)) bind(fd, from, length);
  }
  const sockaddr* to = ToSockaddr(WithPort(destination, 0), buffer, &length);

  static std::atomic<uint16_t> sequence{1};
  const uint16_t seq = sequence++;
  const uint16_t id = static_cast<uint16_t>(getpid());
  unsigned char packet[8 + kPayloadSize] = {};
  packet[0] = ipv6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
  packet[4] = static_cast<unsigned char>(id >> 8);
  packet[5] = static_cast<unsigned char>(id);
  packet[6] = static_cast<unsigned char>(seq >> 8);
  packet[7] = static_cast<unsigned char>(seq);
  std::memcpy(packet + 8, kPayload, kPayloadSize);
  if (!ipv6) {
    const uint16_t sum = Checksum(packet, sizeof packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum);
  }
  const auto start = std::chrono::steady_clock::now();
  if (to == nullptr || sendto(fd, packet, sizeof packet, MSG_NOSIGNAL, to, length) != ssize_t(sizeof packet)) {
    close(fd);
    return {};
  }
  EchoResult result;
  for (int rounds = 0; rounds < 64; ++rounds) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (elapsed >= kEchoTimeoutMs) break;
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(kEchoTimeoutMs - elapsed)) <= 0) break;
    auto roundTrip = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    if ((wait.revents & POLLERR) != 0 && !raw) {
      // A router's "time exceeded" for our echo.
      unsigned char original[64];
      unsigned char control[512];
      iovec part{original, sizeof original};
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      if (recvmsg(fd, &message, MSG_ERRQUEUE) < 0) continue;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (!((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
              (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR))) {
          continue;
        }
        const auto* error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        const bool exceeded = (error->ee_origin == SO_EE_ORIGIN_ICMP && error->ee_type == ICMP_TIME_EXCEEDED) ||
                              (error->ee_origin == SO_EE_ORIGIN_ICMP6 && error->ee_type == ICMP6_TIME_EXCEEDED);
        if (!exceeded) continue;
        const sockaddr* offender = SO_EE_OFFENDER(error);
        const auto ms = roundTrip();
        if (ms <= kEchoLateMs) {
          result.time = static_cast<uint32_t>(ms) * 1000 + 1;
          result.hop = WithPort(FromSockaddr(offender, ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)), 0);
        }
        close(fd);
        return result;
      }
      continue;
    }
    unsigned char reply[2048];
    SocketAddressBuffer sender;
    socklen_t senderLength = sizeof sender;
    const ssize_t n = recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (n <= 0) continue;
    size_t at = 0;
    if (raw && !ipv6) at = size_t(reply[0] & 0x0F) * 4;  // a raw IPv4 socket sees the IP header
    if (size_t(n) < at + 8) continue;
    const unsigned char* icmp = reply + at;
    if (raw && icmp[0] == (ipv6 ? ICMP6_TIME_EXCEEDED : ICMP_TIME_EXCEEDED)) {
      // The quoted original: (IPv4 header | IPv6 header of 40 bytes), then our echo header.
      size_t inner = 8;
      if (!ipv6 && size_t(n) > at + 8) inner += size_t(icmp[8] & 0x0F) * 4;
      if (ipv6) inner += 40;
      if (size_t(n) < at + inner + 8) continue;
      const unsigned char* quoted = icmp + inner;
      if ((quoted[4] << 8 | quoted[5]) != id || (quoted[6] << 8 | quoted[7]) != seq) continue;
      const auto ms = roundTrip();
      if (ms <= kEchoLateMs) {
        result.time = static_cast<uint32_t>(ms) * 1000 + 1;
        result.hop = WithPort(FromSockaddr(reinterpret_cast<const sockaddr*>(&sender), senderLength), 0);
      }
      break;
    }
    if (size_t(n) < at + 8 + kPayloadSize) continue;
    const bool echoReply = icmp[0] == (ipv6 ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY);
    // A datagram socket's identifier is the kernel's; match the sequence and data.
    const bool ours = (icmp[6] << 8 | icmp[7]) == seq && std::memcmp(icmp + 8, kPayload, kPayloadSize) == 0 &&
                      (!raw || (icmp[4] << 8 | icmp[5]) == id);
    if (!echoReply || !ours) continue;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (ms <= kEchoLateMs) result.time = static_cast<uint32_t>(ms) * 1000 + 1;
    break;
  }
  close(fd);
  return result;
}

std::function<void()> PingHost(const PackedAddress& source, const PackedAddress& destination, uint32_t intervalMs,
                               uint32_t count, std::function<void(uint32_t time)> onReply,
                               std::function<void(uint32_t code)> onDone) {
  auto state = std::make_shared<PingState>();
  state->source = source;
  state->destination = destination;
  state->interval = intervalMs;
  state->remaining = count;
  state->onReply = std::move(onReply);
  state->onDone = std::move(onDone);
  PingStep(state);
  return [state] {
    if (state->cancelled) return;
    state->cancelled = true;
    if (auto cancel = std::move(state->cancel)) cancel();
    state->onReply = nullptr;
    state->onDone = nullptr;
  };
}

}  // namespace bh

namespace bh {

std::function<void()> TraceRoute(const PackedAddress& source, const PackedAddress& destination, uint32_t maxHops,
                                 std::function<void(const PackedAddress& hop)> onHop,
                                 std::function<void(uint32_t code)> onDone) {
  auto state = std::make_shared<TraceState>();
  state->source = source;
  state->destination = destination;
  state->maxHops = maxHops == 0 ? 32 : maxHops;
  state->onHop = std::move(onHop);
  state->onDone = std::move(onDone);
  TraceStep(state);
  return [state] {
    if (state->cancelled) return;
    state->cancelled = true;
    if (auto cancel = std::move(state->cancel)) cancel();
    state->onHop = nullptr;
    state->onDone = nullptr;
  };
}

}  // namespace bh
