// The reliable UDP transport against the kernel's TCP on the same path, in
// one run: both ends of each connection live in this process and are driven
// by the same main loop over loopback, the TCP connection through the
// network core's own socket and stream adapter, so the two differ only in
// the transport.
//
// Throughput: one connection moves 64 MB one way as fast as it takes them;
// MB/s of each and their ratio (ours / TCP).
// Round trip: one connection echoes a 64-byte message 2000 times, one at a
// time; mean microseconds of each and their ratio (ours / TCP).
// Queuing: during our bulk run the sender samples its smoothed one-way
// queuing delay (above the path's minimum) at each writable turn; the mean
// is upc_queue_us, with the packets it lost (upc_lost) and resent
// (upc_resent).
//
// Each of our connections is given 2 MB of stream buffers, and our UDP port
// the largest receive buffer its setting allows, so that a window's worth of
// datagrams fits where the kernel queues them (TCP sizes its own). The
// harness is bench/UpcBenchHarness.h, shared with the bench over an emulated
// lossy, delayed link.
#include <benchmark/benchmark.h>

#include "bench/UpcBenchHarness.h"

namespace bh {
namespace {

using upcbench::Harness;

void UpcVsTcp(benchmark::State& state) {
  const UdpSettings savedUdp = GetUdpSettings();
  GetUdpSettings().portReceiveBuffer = 1048576;
  Harness harness;
  const upcbench::Work work;
  const upcbench::Path loopback;
  upcbench::Queuing queuing;
  double tcpBulk = 0, upcBulk = 0, tcpPing = 0, upcPing = 0;
  for (auto _ : state) {
    tcpBulk += harness.Run(Harness::Transport::Tcp, Harness::Mode::Bulk, work, loopback);
    upcBulk += harness.Run(Harness::Transport::Upc, Harness::Mode::Bulk, work, loopback, &queuing);
    tcpPing += harness.Run(Harness::Transport::Tcp, Harness::Mode::Ping, work, loopback);
    upcPing += harness.Run(Harness::Transport::Upc, Harness::Mode::Ping, work, loopback);
  }
  const double runs = double(state.iterations());
  const double mb = double(work.bulkBytes) / 1e6;
  state.counters["tcp_MBps"] = mb * runs / tcpBulk;
  state.counters["upc_MBps"] = mb * runs / upcBulk;
  state.counters["throughput_ratio"] = tcpBulk / upcBulk;
  state.counters["tcp_rtt_us"] = tcpPing / runs / work.pings * 1e6;
  state.counters["upc_rtt_us"] = upcPing / runs / work.pings * 1e6;
  state.counters["rtt_ratio"] = upcPing / tcpPing;
  state.counters["upc_queue_us"] = queuing.samples ? queuing.delaySum / double(queuing.samples) : 0;
  state.counters["upc_lost"] = double(queuing.lost) / runs;
  state.counters["upc_resent"] = double(queuing.resent) / runs;
  GetUdpSettings() = savedUdp;
}
BENCHMARK(UpcVsTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace bh
