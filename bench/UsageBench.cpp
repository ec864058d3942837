// The cost of the counting allocator next to the C library's heap, with
// usage counting off and on, and of a usage tag switch: both run around
// nearly every unit of work in the program.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "core/usage/CountingAllocator.h"
#include "core/usage/UsageCounters.h"
#include "core/usage/UsageTag.h"

namespace {

void BM_Malloc(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(size_t(state.range(0)));
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_Malloc)->Arg(24)->Arg(4096);

void BM_OperatorNew(benchmark::State& state) {
  bh::SetUsageCounting(state.range(1) != 0);
  for (auto _ : state) {
    void* p = ::operator new(size_t(state.range(0)));
    benchmark::DoNotOptimize(p);
    ::operator delete(p);
  }
  bh::SetUsageCounting(false);
}
BENCHMARK(BM_OperatorNew)->ArgNames({"size", "counting"})->Args({24, 0})->Args({24, 1})->Args({4096, 0});

void BM_SetUsageTag(benchmark::State& state) {
  for (auto _ : state) {
    bh::SetUsageTag(3, 5);
    bh::SetUsageTag(bh::kNoUsageTag, bh::kNoUsageTag);
  }
}
BENCHMARK(BM_SetUsageTag);

}  // namespace
