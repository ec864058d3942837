#include "net/icmp/IcmpPinger.h"

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/ThreadPool.h"
#include "core/time/Clock.h"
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
    unsigned char reply[2048];
    const ssize_t n = recv(fd, reply, sizeof reply, 0);
    if (n <= 0) continue;
    size_t at = 0;
    if (raw && !ipv6) at = size_t(reply[0] & 0x0F) * 4;  // a raw IPv4 socket sees the IP header
    if (size_t(n) < at + 8 + kPayloadSize) continue;
    const unsigned char* icmp = reply + at;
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
