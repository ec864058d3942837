// The reliable UDP transport against the kernel's TCP over a lossy, delayed
// link between two network namespaces, in one run: what `tc qdisc add ...
// netem delay 20ms loss 1%` on both ends of a veth pair gives, emulated in
// user space because the kernel may have no netem scheduler.
//
// The bench makes two network namespaces of its own, A (the client,
// 10.77.0.1/24) and B (the server, 10.77.0.2/24), each with a tun device,
// joined by the emulated wire the transport's tests use where the kernel
// lacks netem (tests/net/EmulatedLink.h): each packet read from one device
// is written to the other kDelayUs later, in order, or dropped with
// probability kLossPercent (a seeded generator), with no rate limit and at
// most kQueuePackets waiting in each direction (netem's default limit; what
// overflows is dropped and counted).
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
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/UpcBenchHarness.h"
#include "net/upc/UpcTransportLog.h"
#include "tests/net/EmulatedLink.h"

namespace bh {
namespace {

using upcbench::Clock;
using upcbench::Harness;

constexpr uint32_t kDelayUs = 20000;
constexpr uint32_t kLossPercent = 1;
constexpr uint64_t kLossSeed = 0x6e6574656d31ull;
constexpr size_t kQueuePackets = 1000;
constexpr uint64_t kBulkBytes = uint64_t(4) << 20;
constexpr uint64_t kTcpBytes = uint64_t(48) << 20;
constexpr uint32_t kRunLimitSeconds = 60;
constexpr const char* kClientHost = "10.77.0.1";
constexpr const char* kServerHost = "10.77.0.2";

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

// The congestion control new TCP connections in the namespaces use unless
// told otherwise (that of the client side; both start alike).
std::string TcpCongestionControl(const test::TunNamespaces& namespaces) {
  namespaces.EnterClientSide();
  std::string name = ReadFirstLine("/proc/sys/net/ipv4/tcp_congestion_control");
  namespaces.Leave();
  return name;
}

// Sets that of both namespaces from the calling thread, which ends where it
// began; false when the system refuses it.
bool SetTcpCongestionControl(const test::TunNamespaces& namespaces, const std::string& name) {
  bool ok = true;
  for (int side = 0; side < 2; ++side) {
    side == 0 ? namespaces.EnterClientSide() : namespaces.EnterServerSide();
    if (FILE* file = std::fopen("/proc/sys/net/ipv4/tcp_congestion_control", "we")) {
      ok = std::fputs(name.c_str(), file) >= 0 && ok;
      ok = std::fclose(file) == 0 && ok;
    } else {
      ok = false;
    }
  }
  namespaces.Leave();
  return ok;
}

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
  test::TunNamespaces namespaces;
  if (const std::string error = namespaces.Make(kClientHost, kServerHost); !error.empty()) {
    state.SkipWithError(("no namespaces with tun devices here: " + error).c_str());
    return;
  }
  test::LinkImpairment impairment;
  impairment.delayUs = kDelayUs;
  impairment.lossPercent = kLossPercent;
  impairment.limitPackets = kQueuePackets;
  impairment.seed = kLossSeed;
  test::EmulatedWire wire(namespaces.ClientTun(), namespaces.ServerTun(), impairment);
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
    test::EmulatedWire::Counts wire;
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
  const std::string defaultCongestion = TcpCongestionControl(namespaces);

  upcbench::Queuing queuing;
  {
    Harness harness;
    for (auto _ : state) {
      for (Kind& kind : kinds) {
        if (!SetTcpCongestionControl(namespaces, kind.congestion.empty() ? defaultCongestion : kind.congestion)) {
          continue;
        }
        work.bulkBytes = kind.bytes;
        work.tcpBuffer = kind.tcpBuffer;
        const bool ours = kind.transport == Harness::Transport::Upc;
        const test::EmulatedWire::Counts before = wire.Read();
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
  SetTcpCongestionControl(namespaces, defaultCongestion);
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
