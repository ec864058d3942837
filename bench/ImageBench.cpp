// Inflate, deflate and PNG decoding against zlib and stb_image on the same
// inputs. Build with -DBH_BENCH=ON in a Release build directory.
#include <zlib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <malloc.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "image/codec/CodecBuffer.h"
#include "image/codec/Deflate.h"
#include "image/codec/Inflate.h"
#include "image/png/PngDecoder.h"
#include "image/png/PngEncoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keep freed blocks in the heap: otherwise every large allocation is a fresh
// mapping, and page faults (the same for every codec) swamp the timings.
const bool kHeapKept = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  return true;
}();

// A 1024 x 320 bandwidth-chart-like RGBA picture: flat background, grid,
// filled curves and anti-aliased edges.
Bytes ChartRgba(unsigned w = 1024, unsigned h = 320) {
  Bytes img(size_t(w) * h * 4);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      uint8_t* p = &img[(size_t(y) * w + x) * 4];
      p[0] = 250, p[1] = 250, p[2] = 252, p[3] = 255;
      if (x % 64 == 0 || y % 40 == 0) p[0] = p[1] = p[2] = 220;
      const double curve = h * (0.5 + 0.3 * std::sin(x / 37.0) * std::cos(x / 151.0));
      const double edge = y - curve;
      if (edge > 0) {
        p[0] = 60, p[1] = 120, p[2] = 200;
        if (edge < 1.5) p[3] = uint8_t(255 * edge / 1.5);
      }
    }
  }
  return img;
}

// A smooth RGB picture with sensor-like noise.
Bytes PhotoRgb(unsigned w = 512, unsigned h = 512) {
  std::mt19937 rng(5);
  Bytes img(size_t(w) * h * 3);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      uint8_t* p = &img[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(128 + 100 * std::sin(x / 50.0) + rng() % 7);
      p[1] = uint8_t(128 + 100 * std::cos(y / 70.0) + rng() % 7);
      p[2] = uint8_t((x + y) / 4 + rng() % 7);
    }
  }
  return img;
}

Bytes Text(size_t n = 1 << 20) {
  static const char* words[] = {"the ", "server ", "hosts ", "sites ", "from ", "plain ", "folders, ", "pages\n"};
  std::mt19937 rng(9);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 8];
    while (*w) b.push_back(uint8_t(*w++));
  }
  b.resize(n);
  return b;
}

const Bytes& Input(int which) {
  static const Bytes chart = ChartRgba();
  static const Bytes photo = PhotoRgb();
  static const Bytes text = Text();
  return which == 0 ? chart : which == 1 ? photo : text;
}

const char* InputName(int which) { return which == 0 ? "chart" : which == 1 ? "photo" : "text"; }

Bytes ZlibCompress(const Bytes& in, int level) {
  uLongf size = compressBound(uLong(in.size()));
  Bytes out(size);
  compress2(out.data(), &size, in.data(), uLong(in.size()), level);
  out.resize(size);
  return out;
}

void BM_InflateOurs(benchmark::State& state) {
  const Bytes& input = Input(int(state.range(0)));
  const Bytes z = ZlibCompress(input, 6);
  for (auto _ : state) {
    bh::CodecBuffer out;
    out.Reserve(input.size());
    if (bh::PngZlibDecompress(out, z.data(), z.size()) != 0) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetLabel(InputName(int(state.range(0))));
  state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
}

void BM_InflateZlib(benchmark::State& state) {
  const Bytes& input = Input(int(state.range(0)));
  const Bytes z = ZlibCompress(input, 6);
  Bytes out(input.size());
  for (auto _ : state) {
    uLongf size = out.size();
    if (uncompress(out.data(), &size, z.data(), uLong(z.size())) != Z_OK) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(InputName(int(state.range(0))));
  state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
}

void BM_DeflateOurs(benchmark::State& state) {
  const Bytes& input = Input(int(state.range(0)));
  size_t compressed = 0;
  for (auto _ : state) {
    bh::CodecBuffer out;
    if (bh::PngZlibCompress(out, input.data(), input.size()) != 0) state.SkipWithError("deflate failed");
    compressed = out.Size();
  }
  state.SetLabel(InputName(int(state.range(0))));
  state.counters["ratio"] = double(compressed) / double(input.size());
  state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
}

void BM_DeflateZlib(benchmark::State& state) {
  const Bytes& input = Input(int(state.range(0)));
  const int level = int(state.range(1));
  size_t compressed = 0;
  for (auto _ : state) compressed = ZlibCompress(input, level).size();
  state.SetLabel(std::string(InputName(int(state.range(0)))) + " level " + std::to_string(level));
  state.counters["ratio"] = double(compressed) / double(input.size());
  state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
}

const Bytes& PngFile(int which) {
  static const Bytes chart = [] {
    Bytes png;
    bh::PngEncodeToVector(png, ChartRgba(), 1024, 320);
    return png;
  }();
  static const Bytes photo = [] {
    Bytes png;
    bh::PngEncodeToVector(png, PhotoRgb(), 512, 512, 2, 8);
    return png;
  }();
  return which == 0 ? chart : photo;
}

void BM_PngDecodeOurs(benchmark::State& state) {
  const Bytes& png = PngFile(int(state.range(0)));
  unsigned w = 0, h = 0;
  for (auto _ : state) {
    Bytes out;
    if (bh::PngDecodeToVector(out, w, h, png) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(InputName(int(state.range(0))));
  state.SetBytesProcessed(int64_t(state.iterations() * size_t(w) * h * 4));
}

void BM_PngDecodeStb(benchmark::State& state) {
  const Bytes& png = PngFile(int(state.range(0)));
  int w = 0, h = 0, channels = 0;
  for (auto _ : state) {
    stbi_uc* p = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
    if (!p) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  state.SetLabel(InputName(int(state.range(0))));
  state.SetBytesProcessed(int64_t(state.iterations() * size_t(w) * h * 4));
}

void BM_PngEncodeOurs(benchmark::State& state) {
  const Bytes chart = ChartRgba();
  size_t size = 0;
  for (auto _ : state) {
    Bytes png;
    bh::PngEncodeToVector(png, chart, 1024, 320);
    size = png.size();
  }
  state.counters["bytes"] = double(size);
  state.SetBytesProcessed(int64_t(state.iterations() * chart.size()));
}

}  // namespace

BENCHMARK(BM_InflateOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateZlib)->ArgsProduct({{0, 1, 2}, {1, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeOurs)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeStb)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeOurs)->Unit(benchmark::kMillisecond);
