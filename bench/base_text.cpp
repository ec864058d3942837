// Timings of the conversions and formatters that sit on hot paths (every
// file name, window text and number shown).
#include <benchmark/benchmark.h>

#include "base/numbers/DisplayStyle.h"
#include "base/text/NumberText.h"
#include "base/text/WideText.h"

namespace {

const std::string kMixed = "Gr\xC3\xBC\xC3\x9F" "e aus /home/user/Documents/\xE4\xB8\xAD\xE6\x96\x87 report-2024.txt";

void Utf8ToWideMixed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bh::Utf8ToWide(kMixed));
}
BENCHMARK(Utf8ToWideMixed);

void WideToUtf8Mixed(benchmark::State& state) {
  const std::u16string wide = bh::Utf8ToWide(kMixed);
  for (auto _ : state) benchmark::DoNotOptimize(bh::WideToUtf8(wide));
}
BENCHMARK(WideToUtf8Mixed);

void FormatWithUnitsBytes(benchmark::State& state) {
  const bh::DisplayStyle style = bh::ParseDisplayStyle(
      bh::MakePropertyMap(bh::style_key::kMaxUnit, bh::Value(4), bh::style_key::kSeparator, bh::Value(",")));
  int64_t v = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bh::FormatWithUnits(v, style, bh::ByteSymbol::With));
    v = v * 7 + 3;
    if (v < 0) v = 1;
  }
}
BENCHMARK(FormatWithUnitsBytes);

void ParseUIntDigits(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bh::ParseUInt("4294967295"));
}
BENCHMARK(ParseUIntDigits);

}  // namespace
