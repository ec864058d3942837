// Timings of the password hash and the general-purpose digest: the bcrypt
// cost decides how long a login check holds a worker thread.
#include <string>

#include <benchmark/benchmark.h>

#include "crypto/Bcrypt.h"
#include "crypto/Digest.h"

namespace {

void BM_BcryptCheck(benchmark::State& state) {
  const std::string text = bh::Bcrypt("password", static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bh::BcryptCheck("password", text));
}
BENCHMARK(BM_BcryptCheck)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_Sha3_256(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(bh::Sha3_256(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha3_256)->Arg(64)->Arg(65536);

}  // namespace
