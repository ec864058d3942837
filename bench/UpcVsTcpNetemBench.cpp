// The reliable UDP transport against the kernel's TCP over a lossy, delayed
// link between two network namespaces, in one run: what `tc qdisc add ...
// netem delay 20ms loss 1%` on both ends of a veth pair gives, emulated in
// user space because the kernel may have no netem scheduler.
//
// The bench makes two network namespaces of its own, A (the client,
// 10.77.0.1/24) and B (the server, 10.77.0.2/24), each with a tun device.
// A thread of its own holds both tun descriptors and is the wire: each
// packet read from one is written to the other kDelayUs later, in order, or
// dropped with probability kLossPercent (a seeded generator), with no rate
// limit and at most kQueuePackets waiting in each direction (netem's
// default limit; what overflows is dropped and counted).
//
// Both ends of each connection live in this process and are driven by one
// main loop (bench/UpcBenchHarness.h); the loop's thread enters B to make the
// server's sockets and A to make the client's, and returns to its own
// namespace before the run starts. Every socket keeps the namespace it was
// made in, so the event threads need not move.
//
// Each iteration makes four bulk runs, one after the other over the same
// wire: "tcp" (kTcpBytes, TCP with the same 2 MB buffers as ours and the
// namespaces' default congestion control, which the label names), "tcp_reno"
// (kBulkBytes, the same with Reno, loss-based), "tcp_core" (kBulkBytes, the
// network core's own TCP buffer sizes, as the program's connections have
// them) and "upc" (kBulkBytes, ours). Counters: the MB/s of each;
// throughput_ratio (ours / tcp), reno_ratio and core_ratio; upc_queue_us
// (the sender's mean smoothed one-way queuing delay above the path's
// minimum, sampled at each writable turn); upc_lost and upc_resent (the
// sender's packets per run); the wire's packets passed and dropped at random
// during each kind of run; link_overflow (dropped for a full queue);
// link_late_us (how late, on average, the wire delivered a packet past its
// due time); and stalled_runs, runs that had not finished after
// kRunLimitSeconds and are left out of the rates (each is told on stderr).
//
// The "tcp" runs are bimodal: in some processes the receiving socket's
// advertised window stops growing near 80 KB (the sender shows as limited by
// the receive window) and they move ~1.4 MB/s instead of ~19; look at the
// per-run times with BH_UPC_NETEM_TRACE=1 before reading throughput_ratio.
//
// Needs root (namespaces and tun); skips with a message otherwise. With
// BH_UPC_NETEM_TRACE=1 in the environment it prints, every 100 ms of our
// bulk run, the sender's congestion window, bytes in flight, round trips,
// queuing delay and loss counts, and each run's seconds, to stderr; with
// BH_UPC_NETEM_TRACE=2 also the transport's own event, loss and
// congestion-window log lines.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/UpcBenchHarness.h"
#include "net/upc/UpcTransportLog.h"

namespace bh {
namespace {

using upcbench::Clock;
using upcbench::Harness;

constexpr uint32_t kDelayUs = 20000;
constexpr uint32_t kLossPercent = 1;
constexpr uint64_t kLossSeed = 0x6e6574656d31ull;
constexpr size_t kQueuePackets = 1000;
constexpr uint32_t kMtu = 1500;
constexpr uint64_t kBulkBytes = uint64_t(4) << 20;
constexpr uint64_t kTcpBytes = uint64_t(48) << 20;
constexpr uint32_t kRunLimitSeconds = 60;
constexpr const char* kTunName = "bhwire0";
constexpr const char* kClientHost = "10.77.0.1";
constexpr const char* kServerHost = "10.77.0.2";

uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// ---- The two namespaces and their tun devices ----

std::string ReadFirstLine(const char* path) {
  std::string line;
  if (FILE* file = std::fopen(path, "re")) {
    char buffer[128];
    if (std::fgets(buffer, sizeof buffer, file)) line = buffer;
    std::fclose(file);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line.empty() ? "unknown" : line;
}

bool SetFlagsUp(int control, const char* name, std::string* error) {
  ifreq request{};
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  if (ioctl(control, SIOCGIFFLAGS, &request) != 0) {
    *error = ErrnoText("SIOCGIFFLAGS");
    return false;
  }
  request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
  if (ioctl(control, SIOCSIFFLAGS, &request) != 0) {
    *error = ErrnoText("SIOCSIFFLAGS");
    return false;
  }
  return true;
}

bool SetInetAddress(int control, const char* name, unsigned long command, const char* address,
                    std::string* error) {
  ifreq request{};
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  inet_pton(AF_INET, address, &in.sin_addr);
  std::memcpy(&request.ifr_addr, &in, sizeof in);
  if (ioctl(control, command, &request) != 0) {
    *error = ErrnoText(command == SIOCSIFADDR ? "SIOCSIFADDR" : "SIOCSIFNETMASK");
    return false;
  }
  return true;
}

// In the calling thread's namespace: a tun device with `address`/24, MTU
// 1500, up, and loopback up.
Fd MakeTun(const char* address, std::string* error) {
  Fd tun(open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!tun.valid()) {
    *error = ErrnoText("open /dev/net/tun");
    return {};
  }
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, kTunName, IFNAMSIZ - 1);
  if (ioctl(tun.get(), TUNSETIFF, &request) != 0) {
    *error = ErrnoText("TUNSETIFF");
    return {};
  }
  Fd control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!control.valid()) {
    *error = ErrnoText("socket");
    return {};
  }
  request = ifreq{};
  std::strncpy(request.ifr_name, kTunName, IFNAMSIZ - 1);
  request.ifr_mtu = int(kMtu);
  if (ioctl(control.get(), SIOCSIFMTU, &request) != 0) {
    *error = ErrnoText("SIOCSIFMTU");
    return {};
  }
  if (!SetInetAddress(control.get(), kTunName, SIOCSIFADDR, address, error) ||
      !SetInetAddress(control.get(), kTunName, SIOCSIFNETMASK, "255.255.255.0", error) ||
      !SetFlagsUp(control.get(), kTunName, error) || !SetFlagsUp(control.get(), "lo", error)) {
    return {};
  }
  return tun;
}

// Namespaces A and B with their tun devices, made from the calling thread,
// which ends where it began. Enter() moves the calling thread.
class Namespaces {
 public:
  // Empty on success, else why not.
  std::string Make() {
    original_ = Fd(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    if (!original_.valid()) return ErrnoText("open /proc/thread-self/ns/net");
    std::string error;
    for (int side = 0; side < 2 && error.empty(); ++side) {
      if (unshare(CLONE_NEWNET) != 0) return ErrnoText("unshare(CLONE_NEWNET)");
      ns_[side] = Fd(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
      if (!ns_[side].valid()) error = ErrnoText("open /proc/thread-self/ns/net");
      if (error.empty()) tun_[side] = MakeTun(side == 0 ? kClientHost : kServerHost, &error);
      if (error.empty() && side == 0) tcpCongestionControl_ = ReadFirstLine("/proc/sys/net/ipv4/tcp_congestion_control");
      if (setns(original_.get(), CLONE_NEWNET) != 0) {
        // The thread cannot get home; nothing after this would be measured
        // where it should be.
        std::fprintf(stderr, "%s\n", ErrnoText("setns back").c_str());
        std::abort();
      }
    }
    return error;
  }

  void EnterClientSide() const { Enter(ns_[0]); }
  void EnterServerSide() const { Enter(ns_[1]); }
  void Leave() const { Enter(original_); }
  int ClientTun() const { return tun_[0].get(); }
  // The congestion control new TCP connections in the namespaces use
  // unless told otherwise.
  const std::string& TcpCongestionControl() const { return tcpCongestionControl_; }
  // Sets that of both namespaces (from the calling thread, which ends where
  // it began); false when the system refuses it.
  bool SetTcpCongestionControl(const std::string& name) const {
    bool ok = true;
    for (const Fd& ns : ns_) {
      Enter(ns);
      if (FILE* file = std::fopen("/proc/sys/net/ipv4/tcp_congestion_control", "we")) {
        ok = std::fputs(name.c_str(), file) >= 0 && ok;
        ok = std::fclose(file) == 0 && ok;
      } else {
        ok = false;
      }
    }
    Leave();
    return ok;
  }
  int ServerTun() const { return tun_[1].get(); }

 private:
  static void Enter(const Fd& ns) {
    if (setns(ns.get(), CLONE_NEWNET) != 0) {
      std::fprintf(stderr, "%s\n", ErrnoText("setns").c_str());
      std::abort();
    }
  }

  Fd original_;
  Fd ns_[2];
  Fd tun_[2];
  std::string tcpCongestionControl_;
};

// ---- The wire ----

// Moves packets between two tun descriptors: each is written to the other
// side kDelayUs after it was read, in order, unless dropped at random or
// for a full queue. One thread; Stop() ends it.
class Wire {
 public:
  struct Counts {
    uint64_t passed = 0;
    uint64_t dropped = 0;
    uint64_t overflowed = 0;
    uint64_t lateNsSum = 0;

    Counts operator-(const Counts& earlier) const {
      return {passed - earlier.passed, dropped - earlier.dropped, overflowed - earlier.overflowed,
              lateNsSum - earlier.lateNsSum};
    }
    Counts operator+(const Counts& more) const {
      return {passed + more.passed, dropped + more.dropped, overflowed + more.overflowed, lateNsSum + more.lateNsSum};
    }
  };

  Wire(int left, int right) : tun_{left, right} {}
  ~Wire() { Stop(); }

  std::string Start() {
    wake_ = Fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_.valid()) return ErrnoText("eventfd");
    thread_ = std::thread([this] { Loop(); });
    return {};
  }
  void Stop() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t wrote = write(wake_.get(), &one, sizeof one);
    thread_.join();
  }

  // Both directions together; readable from any thread while it runs.
  Counts Read() const {
    return {passed_.load(std::memory_order_relaxed), dropped_.load(std::memory_order_relaxed),
            overflowed_.load(std::memory_order_relaxed), lateNs_.load(std::memory_order_relaxed)};
  }

 private:
  static constexpr size_t kSlotBytes = 2048;
  static constexpr int kReadsPerTurn = 256;

  // A fixed ring of packets waiting for their due time.
  struct Queue {
    std::vector<char> bytes = std::vector<char>(kQueuePackets * kSlotBytes);
    std::vector<uint32_t> length = std::vector<uint32_t>(kQueuePackets);
    std::vector<uint64_t> due = std::vector<uint64_t>(kQueuePackets);
    size_t head = 0;
    size_t count = 0;
  };

  void Loop() {
    // The default slack of 50 us would be added to most deliveries.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::mt19937_64 random(kLossSeed);
    std::uniform_int_distribution<uint32_t> percent(0, 9999);
    std::vector<char> buffer(65536);
    while (!stop_.load()) {
      uint64_t next = 0;
      for (const Queue& queue : queues_) {
        if (queue.count != 0 && (next == 0 || queue.due[queue.head] < next)) next = queue.due[queue.head];
      }
      timespec wait{};
      timespec* timeout = nullptr;
      if (next != 0) {
        const uint64_t now = NowNs();
        const uint64_t left = next > now ? next - now : 0;
        wait.tv_sec = time_t(left / 1'000'000'000ull);
        wait.tv_nsec = long(left % 1'000'000'000ull);
        timeout = &wait;
      }
      pollfd fds[3] = {{tun_[0], POLLIN, 0}, {tun_[1], POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (ppoll(fds, 3, timeout, nullptr) < 0 && errno != EINTR) break;
      for (int from = 0; from < 2; ++from) {
        if ((fds[from].revents & POLLIN) == 0) continue;
        Queue& queue = queues_[from];
        for (int reads = 0; reads < kReadsPerTurn; ++reads) {
          const ssize_t got = read(tun_[from], buffer.data(), buffer.size());
          if (got <= 0) break;
          if (percent(random) < kLossPercent * 100) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            continue;
          }
          if (queue.count == kQueuePackets || size_t(got) > kSlotBytes) {
            overflowed_.fetch_add(1, std::memory_order_relaxed);
            continue;
          }
          const size_t slot = (queue.head + queue.count) % kQueuePackets;
          std::memcpy(&queue.bytes[slot * kSlotBytes], buffer.data(), size_t(got));
          queue.length[slot] = uint32_t(got);
          queue.due[slot] = NowNs() + uint64_t(kDelayUs) * 1000;
          ++queue.count;
        }
      }
      const uint64_t now = NowNs();
      for (int from = 0; from < 2; ++from) {
        Queue& queue = queues_[from];
        while (queue.count != 0 && queue.due[queue.head] <= now) {
          const size_t slot = queue.head;
          // A tun write hands the packet to the other namespace's stack and
          // does not block; one it refuses is lost like a dropped one.
          if (write(tun_[1 - from], &queue.bytes[slot * kSlotBytes], queue.length[slot]) < 0) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
          } else {
            passed_.fetch_add(1, std::memory_order_relaxed);
            lateNs_.fetch_add(now - queue.due[slot], std::memory_order_relaxed);
          }
          queue.head = (queue.head + 1) % kQueuePackets;
          --queue.count;
        }
      }
    }
  }

  int tun_[2];
  Fd wake_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  Queue queues_[2];
  std::atomic<uint64_t> passed_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> overflowed_{0};
  std::atomic<uint64_t> lateNs_{0};
};

// ---- The bench ----

Harness::Sampler TraceSampler() {
  Harness::Sampler sampler;
  sampler.everyMs = 100;
  sampler.sample = [start = Clock::now()](upcbench::End& sender) mutable {
    UpcSocket* upc = sender.Upc();
    if (!upc) return;
    std::fprintf(stderr,
                 "upc t=%.1fs window=%u inflight=%u rtt_avg=%u rtt_max=%u rtt_eff=%u queue_out=%d lost=%u "
                 "resent=%u loss_rate=%u\n",
                 std::chrono::duration<double>(Clock::now() - start).count(), upc->CongestionWindow(),
                 upc->BytesInFlight(), upc->AverageRtt(), upc->MaxRtt(), upc->EffectiveRtt(),
                 upc->OutgoingQueueDelay(), upc->LostPackets(), upc->RetransmittedPackets(), upc->LossRate());
  };
  return sampler;
}

void UpcVsTcpNetem(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("needs root to make network namespaces and tun devices");
    return;
  }
  Namespaces namespaces;
  if (const std::string error = namespaces.Make(); !error.empty()) {
    state.SkipWithError(("no namespaces with tun devices here: " + error).c_str());
    return;
  }
  Wire wire(namespaces.ClientTun(), namespaces.ServerTun());
  if (const std::string error = wire.Start(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }

  const UdpSettings savedUdp = GetUdpSettings();
  GetUdpSettings().portReceiveBuffer = 1048576;
  upcbench::Work work;
  work.bulkBytes = kBulkBytes;
  work.limitSeconds = kRunLimitSeconds;
  upcbench::Path path;
  path.serverHost = kServerHost;
  path.clientHost = kClientHost;
  path.enterServerSide = [&] { namespaces.EnterServerSide(); };
  path.enterClientSide = [&] { namespaces.EnterClientSide(); };
  path.leave = [&] { namespaces.Leave(); };
  const char* trace = std::getenv("BH_UPC_NETEM_TRACE");
  const Harness::Sampler sampler = TraceSampler();
  const Harness::Sampler* upcSampler = trace && (*trace == '1' || *trace == '2') ? &sampler : nullptr;
  if (trace && *trace == '2') {
    SetTransportLogSink([](std::string&& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    SetTransportLogMask(TransportLogEvents | TransportLogLoss | TransportLogCongestion);
  }

  // The measured runs of an iteration, in this order.
  struct Kind {
    const char* name = "";
    Harness::Transport transport = Harness::Transport::Tcp;
    uint64_t bytes = 0;
    uint32_t tcpBuffer = 0;
    std::string congestion;  // empty: the namespaces' default
    double seconds = 0;
    int finished = 0;
    int stalled = 0;
    Wire::Counts wire;
  };
  Kind kinds[4];
  kinds[0].name = "tcp";
  kinds[0].bytes = kTcpBytes;
  kinds[0].tcpBuffer = work.upcBuffer;
  kinds[1].name = "tcp_reno";
  kinds[1].bytes = kBulkBytes;
  kinds[1].tcpBuffer = work.upcBuffer;
  kinds[1].congestion = "reno";
  kinds[2].name = "tcp_core";
  kinds[2].bytes = kBulkBytes;
  kinds[3].name = "upc";
  kinds[3].bytes = kBulkBytes;
  kinds[3].transport = Harness::Transport::Upc;
  const std::string defaultCongestion = namespaces.TcpCongestionControl();

  upcbench::Queuing queuing;
  {
    Harness harness;
    for (auto _ : state) {
      for (Kind& kind : kinds) {
        if (!namespaces.SetTcpCongestionControl(kind.congestion.empty() ? defaultCongestion : kind.congestion)) {
          continue;
        }
        work.bulkBytes = kind.bytes;
        work.tcpBuffer = kind.tcpBuffer;
        const bool ours = kind.transport == Harness::Transport::Upc;
        const Wire::Counts before = wire.Read();
        upcbench::Queuing one;
        const double seconds = harness.Run(kind.transport, Harness::Mode::Bulk, work, path, ours ? &one : nullptr,
                                           ours ? upcSampler : nullptr);
        kind.wire = kind.wire + (wire.Read() - before);
        if (harness.TimedOut()) {
          // Left out of the rates, counted, and told.
          ++kind.stalled;
          std::fprintf(stderr, "%s run stopped after %u s: %s\n", kind.name, kRunLimitSeconds,
                       harness.TimeOutReport().c_str());
          continue;
        }
        if (upcSampler) std::fprintf(stderr, "%s run: %.2f s\n", kind.name, seconds);
        kind.seconds += seconds;
        ++kind.finished;
        if (ours) {
          queuing.delaySum += one.delaySum;
          queuing.samples += one.samples;
          queuing.lost += one.lost;
          queuing.resent += one.resent;
        }
      }
    }
  }
  namespaces.SetTcpCongestionControl(defaultCongestion);
  wire.Stop();
  GetUdpSettings() = savedUdp;
  SetTransportLogMask(0);
  SetTransportLogSink(nullptr);

  auto rate = [](const Kind& kind) {
    return kind.seconds > 0 ? double(kind.bytes) / 1e6 * kind.finished / kind.seconds : 0.0;
  };
  auto ratio = [&rate](const Kind& ours, const Kind& theirs) {
    return rate(theirs) > 0 ? rate(ours) / rate(theirs) : 0.0;
  };
  const Kind& tcp = kinds[0];
  const Kind& reno = kinds[1];
  const Kind& core = kinds[2];
  const Kind& upc = kinds[3];
  const double runs = double(state.iterations());
  state.SetLabel("tcp congestion control: " + defaultCongestion);
  state.counters["tcp_MBps"] = rate(tcp);
  state.counters["tcp_reno_MBps"] = rate(reno);
  state.counters["tcp_core_MBps"] = rate(core);
  state.counters["upc_MBps"] = rate(upc);
  state.counters["throughput_ratio"] = ratio(upc, tcp);
  state.counters["reno_ratio"] = ratio(upc, reno);
  state.counters["core_ratio"] = ratio(upc, core);
  state.counters["upc_queue_us"] = queuing.samples ? queuing.delaySum / double(queuing.samples) : 0;
  state.counters["upc_lost"] = upc.finished ? double(queuing.lost) / upc.finished : 0;
  state.counters["upc_resent"] = upc.finished ? double(queuing.resent) / upc.finished : 0;
  uint64_t overflowed = 0, passed = 0, lateNs = 0;
  int stalled = 0;
  for (const Kind& kind : kinds) {
    state.counters[std::string(kind.name) + "_link_passed"] = double(kind.wire.passed) / runs;
    state.counters[std::string(kind.name) + "_link_dropped"] = double(kind.wire.dropped) / runs;
    overflowed += kind.wire.overflowed;
    passed += kind.wire.passed;
    lateNs += kind.wire.lateNsSum;
    stalled += kind.stalled;
  }
  state.counters["link_overflow"] = double(overflowed) / runs;
  state.counters["link_late_us"] = passed ? double(lateNs) / double(passed) / 1e3 : 0;
  state.counters["stalled_runs"] = double(stalled);
}
BENCHMARK(UpcVsTcpNetem)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace bh
