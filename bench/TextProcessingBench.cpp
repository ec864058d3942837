// Timings of the text tools: folding a user name, segmenting a feed title,
// a page diff near its edit limit, and the worst a user's regular
// expression can cost before its step budget stops it.
#include <string>

#include <benchmark/benchmark.h>

#include "base/diff/TextDiff.h"
#include "base/search/Regex.h"
#include "base/unicode/TextFold.h"
#include "base/unicode/WordSegments.h"

namespace {

void BM_TextFoldName(benchmark::State& state) {
  const std::string name = "J\xC3\xBCrgen \xC3\x98stergaard-\xEF\xBC\xA1";
  for (auto _ : state) benchmark::DoNotOptimize(bh::TextFold(name, bh::FoldCase::Yes, bh::StripAccents::Yes));
}
BENCHMARK(BM_TextFoldName);

void BM_WordSegmentsTitle(benchmark::State& state) {
  const std::string title = "Show Name S02E10 720p \xE6\x9D\xB1\xE4\xBA\xAC 2021-05-10, can't stop";
  for (auto _ : state) benchmark::DoNotOptimize(bh::WordSegments(title));
}
BENCHMARK(BM_WordSegmentsTitle);

void BM_LineDiffAtLimit(benchmark::State& state) {
  std::string first, second;
  for (int i = 0; i < state.range(0); ++i) {
    first += "old line " + std::to_string(i) + "\n";
    second += "new line " + std::to_string(i) + "\n";
  }
  const bh::DiffMarkers markers{"\x02", "\x03", "\x04", "\x05"};
  for (auto _ : state) benchmark::DoNotOptimize(bh::LineDiff(first, second, markers, 500));
}
BENCHMARK(BM_LineDiffAtLimit)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RegexWorstCase(benchmark::State& state) {
  bh::Regex re;
  re.Compile("(a|aa)*c", bh::RegexScope::Anywhere, bh::RegexCase::Sensitive);
  const std::string text(40, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(re.Matches(text));
}
BENCHMARK(BM_RegexWorstCase)->Unit(benchmark::kMillisecond);

void BM_RegexLongText(benchmark::State& state) {
  bh::Regex re;
  re.Compile("s\\d{1,2}e\\d{1,3}", bh::RegexScope::Anywhere, bh::RegexCase::Insensitive);
  const std::string text(bh::Regex::kMaxTextUnits, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(re.Matches(text));
}
BENCHMARK(BM_RegexLongText)->Unit(benchmark::kMillisecond);

}  // namespace
