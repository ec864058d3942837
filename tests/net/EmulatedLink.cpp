#include "tests/net/EmulatedLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bh::test {
namespace {

uint64_t WireNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}

std::string WithErrno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool SetDeviceUp(int control, const char* name, std::string* error) {
  ifreq request{};
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  if (ioctl(control, SIOCGIFFLAGS, &request) != 0) {
    *error = WithErrno("SIOCGIFFLAGS");
    return false;
  }
  request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
  if (ioctl(control, SIOCSIFFLAGS, &request) != 0) {
    *error = WithErrno("SIOCSIFFLAGS");
    return false;
  }
  return true;
}

bool SetDeviceAddress(int control, const char* name, unsigned long command, const char* address, std::string* error) {
  ifreq request{};
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  if (inet_pton(AF_INET, address, &in.sin_addr) != 1) {
    *error = std::string("not an IPv4 address: ") + address;
    return false;
  }
  std::memcpy(&request.ifr_addr, &in, sizeof in);
  if (ioctl(control, command, &request) != 0) {
    *error = WithErrno(command == SIOCSIFADDR ? "SIOCSIFADDR" : "SIOCSIFNETMASK");
    return false;
  }
  return true;
}

// In the calling thread's namespace: a non-blocking tun device with
// `address`/24, up, and loopback up.
Fd MakeTunDevice(const char* address, std::string* error) {
  const char* name = TunNamespaces::kDeviceName;
  Fd tun(open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!tun) {
    *error = WithErrno("open /dev/net/tun");
    return {};
  }
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  if (ioctl(tun.Get(), TUNSETIFF, &request) != 0) {
    *error = WithErrno("TUNSETIFF");
    return {};
  }
  Fd control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!control) {
    *error = WithErrno("socket");
    return {};
  }
  request = ifreq{};
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  request.ifr_mtu = TunNamespaces::kMtu;
  if (ioctl(control.Get(), SIOCSIFMTU, &request) != 0) {
    *error = WithErrno("SIOCSIFMTU");
    return {};
  }
  if (!SetDeviceAddress(control.Get(), name, SIOCSIFADDR, address, error) ||
      !SetDeviceAddress(control.Get(), name, SIOCSIFNETMASK, "255.255.255.0", error) ||
      !SetDeviceUp(control.Get(), name, error) || !SetDeviceUp(control.Get(), "lo", error)) {
    return {};
  }
  return tun;
}

}  // namespace

// ---- The namespaces ----

std::string TunNamespaces::Make(const char* clientAddress, const char* serverAddress) {
  original_ = Fd(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
  if (!original_) return WithErrno("open /proc/thread-self/ns/net");
  std::string error;
  for (int side = 0; side < 2 && error.empty(); ++side) {
    if (unshare(CLONE_NEWNET) != 0) return WithErrno("unshare(CLONE_NEWNET)");
    ns_[side] = Fd(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    if (!ns_[side]) error = WithErrno("open /proc/thread-self/ns/net");
    if (error.empty()) tun_[side] = MakeTunDevice(side == 0 ? clientAddress : serverAddress, &error);
    Leave();
  }
  return error;
}

void TunNamespaces::Enter(const Fd& ns) {
  if (setns(ns.Get(), CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "%s\n", WithErrno("setns").c_str());
    std::abort();
  }
}

// ---- The wire ----

EmulatedWire::Counts EmulatedWire::Counts::operator-(const Counts& earlier) const {
  return {passed - earlier.passed, dropped - earlier.dropped, overflowed - earlier.overflowed,
          reordered - earlier.reordered, lateNsSum - earlier.lateNsSum};
}

EmulatedWire::Counts EmulatedWire::Counts::operator+(const Counts& more) const {
  return {passed + more.passed, dropped + more.dropped, overflowed + more.overflowed, reordered + more.reordered,
          lateNsSum + more.lateNsSum};
}

EmulatedWire::EmulatedWire(int clientTun, int serverTun, const LinkImpairment& impairment)
    : tun_{clientTun, serverTun}, impairment_(impairment), random_(impairment.seed) {
  for (Queue& queue : queues_) {
    queue.bytes.resize(impairment_.limitPackets * kSlotBytes);
    queue.heap.reserve(impairment_.limitPackets);
    queue.freeSlots.reserve(impairment_.limitPackets);
    for (size_t slot = impairment_.limitPackets; slot-- > 0;) queue.freeSlots.push_back(uint32_t(slot));
  }
}

std::string EmulatedWire::Start() {
  wake_ = Fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake_) return WithErrno("eventfd");
  thread_ = std::thread([this] { Loop(); });
  return {};
}

void EmulatedWire::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t wrote = write(wake_.Get(), &one, sizeof one);
  thread_.join();
}

EmulatedWire::Counts EmulatedWire::Read() const {
  return {passed_.load(std::memory_order_relaxed), dropped_.load(std::memory_order_relaxed),
          overflowed_.load(std::memory_order_relaxed), reordered_.load(std::memory_order_relaxed),
          lateNs_.load(std::memory_order_relaxed)};
}

bool EmulatedWire::Later(const Waiting& a, const Waiting& b) {
  return a.due != b.due ? a.due > b.due : a.arrival > b.arrival;
}

void EmulatedWire::Loop() {
  // The default slack of 50 us would be added to most deliveries.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::vector<char> buffer(65536);
  while (!stop_.load()) {
    uint64_t next = 0;
    for (const Queue& queue : queues_) {
      if (!queue.heap.empty() && (next == 0 || queue.heap.front().due < next)) next = queue.heap.front().due;
    }
    timespec wait{};
    timespec* timeout = nullptr;
    if (next != 0) {
      const uint64_t now = WireNowNs();
      const uint64_t left = next > now ? next - now : 0;
      wait.tv_sec = time_t(left / 1'000'000'000ull);
      wait.tv_nsec = long(left % 1'000'000'000ull);
      timeout = &wait;
    }
    pollfd fds[3] = {{tun_[0], POLLIN, 0}, {tun_[1], POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
    if (ppoll(fds, 3, timeout, nullptr) < 0 && errno != EINTR) break;
    for (int from = 0; from < 2; ++from) {
      if (fds[from].revents & POLLIN) Take(from, buffer, WireNowNs());
    }
    const uint64_t now = WireNowNs();
    for (int from = 0; from < 2; ++from) Deliver(from, now);
  }
}

void EmulatedWire::Take(int from, std::vector<char>& buffer, uint64_t now) {
  // Bounded, so a flood from one side cannot starve the other or the
  // deliveries.
  constexpr int kReadsPerTurn = 256;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::uniform_int_distribution<int64_t> jitter(-int64_t(impairment_.jitterUs), int64_t(impairment_.jitterUs));
  const double correlation = impairment_.reorderCorrelationPercent / 100.0;
  Queue& queue = queues_[from];
  for (int reads = 0; reads < kReadsPerTurn; ++reads) {
    const ssize_t got = read(tun_[from], buffer.data(), buffer.size());
    if (got <= 0) break;
    if (impairment_.lossPercent > 0 && chance(random_) * 100.0 < impairment_.lossPercent) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    if (queue.freeSlots.empty() || size_t(got) > kSlotBytes) {
      overflowed_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    Waiting waiting;
    waiting.arrival = queue.arrivals++;
    waiting.length = uint32_t(got);
    waiting.slot = queue.freeSlots.back();
    queue.freeSlots.pop_back();
    std::memcpy(&queue.bytes[size_t(waiting.slot) * kSlotBytes], buffer.data(), size_t(got));
    bool atOnce = false;
    if (impairment_.reorderPercent > 0) {
      // Each decision repeats the last one with the correlation's chance
      // and is drawn afresh otherwise, so P% of the packets go at once, in
      // runs. (netem's own correlated draw averages each draw with the
      // last, which shrinks the share far below P: 5% at 50% becomes about
      // two in a hundred thousand, and jitter does nearly all the reordering.)
      if (correlation == 0 || chance(random_) >= correlation) {
        queue.lastAtOnce = chance(random_) * 100.0 < impairment_.reorderPercent;
      }
      atOnce = queue.lastAtOnce;
    }
    if (atOnce) {
      waiting.due = now;
    } else {
      int64_t delayUs = int64_t(impairment_.delayUs);
      if (impairment_.jitterUs > 0) delayUs = std::max<int64_t>(0, delayUs + jitter(random_));
      waiting.due = now + uint64_t(delayUs) * 1000;
    }
    queue.heap.push_back(waiting);
    std::push_heap(queue.heap.begin(), queue.heap.end(), Later);
  }
}

void EmulatedWire::Deliver(int from, uint64_t now) {
  Queue& queue = queues_[from];
  while (!queue.heap.empty() && queue.heap.front().due <= now) {
    std::pop_heap(queue.heap.begin(), queue.heap.end(), Later);
    const Waiting waiting = queue.heap.back();
    queue.heap.pop_back();
    // A tun write hands the packet to the other namespace's stack and does
    // not block; one it refuses is lost like a dropped one.
    if (write(tun_[1 - from], &queue.bytes[size_t(waiting.slot) * kSlotBytes], waiting.length) < 0) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
    } else {
      passed_.fetch_add(1, std::memory_order_relaxed);
      lateNs_.fetch_add(now - waiting.due, std::memory_order_relaxed);
    }
    queue.freeSlots.push_back(waiting.slot);
    if (waiting.arrival < queue.lastArrivalOut) {
      reordered_.fetch_add(1, std::memory_order_relaxed);
    } else {
      queue.lastArrivalOut = waiting.arrival;
    }
  }
}

}  // namespace bh::test
