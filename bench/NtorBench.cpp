// The client's half of the ntor circuit handshake (key pair, onion skin, two
// shared secrets, AUTH check and key expansion), the cost of every hop of
// every circuit. The relay's answer is computed outside the timing.
#include <benchmark/benchmark.h>

#include <string>

#include "crypto/curve25519/X25519.h"
#include "onion/circuit/NtorHandshake.h"

namespace {

void NtorClientHandshake(benchmark::State& state) {
  const std::string b = bh::GenerateX25519PrivateKey();
  const std::string bigB = bh::X25519PublicKey(b);
  const std::string id(20, 'i');
  const std::string y = bh::GenerateX25519PrivateKey();
  for (auto _ : state) {
    bh::NtorHandshake ntor;
    const std::string skin = ntor.Start(id, bigB);
    state.PauseTiming();
    const std::string reply = bh::NtorServerReply(id, b, bigB, skin.substr(56), y, nullptr);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ntor.Complete(reply.substr(0, 32), reply.substr(32)));
  }
  state.counters["handshakes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(NtorClientHandshake)->Unit(benchmark::kMicrosecond);

}  // namespace
