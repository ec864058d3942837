// Inflate, deflate and PNG decoding against zlib, libdeflate and stb_image on
// the same inputs. Build with -DBH_BENCH=ON in a Release build directory.
//
// BM_InflateVs and BM_PngDecodeVs call every codec in turn on the same input,
// keep the best time of each and print ours divided by theirs (vs_*
// columns, below 1 means ours is faster): on a loaded machine a ratio taken
// in one interleaved run means more than times from separate runs.
#include <libdeflate.h>
#include <zlib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "image/codec/CodecBuffer.h"
#include "image/codec/Deflate.h"
#include "image/codec/Inflate.h"
#include "image/png/PngDecoder.h"
#include "image/png/PngEncoder.h"
#include "image/png/PngState.h"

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

// A 1280 x 800 screenshot-like RGB picture: window frames, flat panels, a
// gradient title bar and rows of small glyph-like marks.
Bytes ScreenshotRgb(unsigned w = 1280, unsigned h = 800) {
  std::mt19937 rng(17);
  std::vector<uint8_t> glyphs(64 * 8 * 12);
  for (auto& g : glyphs) g = rng() % 3 == 0;
  Bytes img(size_t(w) * h * 3);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      uint8_t* p = &img[(size_t(y) * w + x) * 3];
      uint8_t r = 236, g = 236, b = 240;
      if (y < 28) {
        r = uint8_t(40 + y * 3), g = uint8_t(80 + y * 2), b = uint8_t(160 + y);
      } else if (x < 220) {
        r = 48, g = 52, b = 60;
      } else if (x % 400 < 6 || y % 260 < 4) {
        r = g = b = 200;
      }
      // Text lines: 12-pixel rows of 8-pixel glyphs in the content panes.
      const unsigned line = (y - 40) / 18, inLine = (y - 40) % 18;
      if (y >= 40 && inLine < 12 && x >= 240 && (x / 400 + line) % 5 != 4) {
        const unsigned glyph = (x / 8 * 7 + line * 13) % 64;
        if (glyph % 9 && glyphs[(glyph * 12 + inLine) * 8 + x % 8]) r = 30, g = 30, b = 36;
      }
      if (x < 220 && y % 30 < 14 && y > 40 && x > 20 && x < 20 + (y * 37) % 170 &&
          glyphs[(y * 3 % 64 * 12 + y % 12) * 8 + x % 8]) {
        r = g = b = 220;
      }
      p[0] = r, p[1] = g, p[2] = b;
    }
  }
  return img;
}

// A 512 x 512 RGB picture with 16 bits per channel.
Bytes Photo16() {
  const Bytes photo = PhotoRgb();
  std::mt19937 rng(23);
  Bytes img(photo.size() * 2);
  for (size_t i = 0; i < photo.size(); ++i) img[2 * i] = photo[i], img[2 * i + 1] = uint8_t(rng());
  return img;
}

// A 640 x 480 picture of at most 16 colours: bars, blocks and a checker,
// which the encoder stores as a 4-bit palette image.
Bytes PaletteRgba(unsigned w = 640, unsigned h = 480) {
  static const uint8_t colors[16][3] = {{255, 255, 255}, {0, 0, 0},     {200, 30, 30},  {30, 160, 40},
                                        {40, 60, 200},   {240, 200, 0}, {0, 180, 200},  {180, 0, 180},
                                        {128, 128, 128}, {60, 60, 60},  {250, 140, 20}, {100, 50, 0},
                                        {150, 200, 255}, {255, 180, 200}, {20, 90, 20},  {220, 220, 220}};
  Bytes img(size_t(w) * h * 4);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      unsigned c = (x / 40 + y / 60) % 8;
      if (y > 300) c = 8 + ((x / 7) ^ (y / 5)) % 8;
      if ((x - 320) * (x - 320) + (y - 160) * (y - 160) < 90 * 90) c = 5;
      uint8_t* p = &img[(size_t(y) * w + x) * 4];
      p[0] = colors[c][0], p[1] = colors[c][1], p[2] = colors[c][2], p[3] = 255;
    }
  }
  return img;
}

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The same PNG with its (single) IDAT recompressed by zlib at level 9, as
// common encoders at their highest setting write it.
Bytes RecompressIdat(const Bytes& png) {
  Bytes out(png.begin(), png.begin() + 8);
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const uint32_t length = BigEndian32(&png[pos]);
    const uint8_t* type = &png[pos + 4];
    Bytes data(type + 4, type + 4 + length);
    if (std::equal(type, type + 4, "IDAT")) {
      Bytes raw;
      bh::PngZlibDecompress(raw, data);
      data = ZlibCompress(raw, 9);
    }
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(data.size() >> shift));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(0, body.data(), uInt(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(crc >> shift));
    pos += 12 + length;
  }
  return out;
}

constexpr int kVsPngCount = 6;

const char* VsPngName(int which) {
  static const char* names[kVsPngCount] = {"chart",        "photo",          "screenshot best",
                                           "screenshot zlib9", "photo 16-bit", "palette 4-bit"};
  return names[which];
}

const Bytes& VsPng(int which) {
  static const std::vector<Bytes> files = [] {
    std::vector<Bytes> f(kVsPngCount);
    f[0] = PngFile(0);
    f[1] = PngFile(1);
    bh::PngState best;
    best.raw = bh::PngColorMode::Make(bh::kPngRgb, 8);
    best.encoder.zlib.windowSize = 32768;
    best.encoder.zlib.niceMatch = 258;
    bh::PngEncodeToVector(f[2], ScreenshotRgb(), 1280, 800, best);
    f[3] = RecompressIdat(f[2]);
    bh::PngEncodeToVector(f[4], Photo16(), 512, 512, 2, 16);
    bh::PngEncodeToVector(f[5], PaletteRgba(), 640, 480);
    return f;
  }();
  return files[size_t(which)];
}

// Calls each entrant once per round, in turn, and keeps its best time.
void Interleave(benchmark::State& state, const std::vector<const char*>& names,
                const std::vector<std::function<bool()>>& runs) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> best(runs.size(), std::numeric_limits<double>::infinity());
  for (auto _ : state) {
    for (size_t i = 0; i < runs.size(); ++i) {
      const auto start = Clock::now();
      if (!runs[i]()) state.SkipWithError(names[i]);
      best[i] = std::min(best[i], std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    state.counters[std::string(names[i]) + "_ms"] = best[i];
    if (i > 0) state.counters[std::string("vs_") + names[i]] = best[0] / best[i];
  }
}

void BM_InflateVs(benchmark::State& state) {
  const int which = int(state.range(0));
  const Bytes& input = which < 3 ? Input(which) : [&]() -> const Bytes& {
    // The raw scanlines of the real-world PNG, as zlib level 9 packed them.
    static const Bytes raw = [] {
      Bytes scan;
      const Bytes& png = VsPng(3);
      for (size_t pos = 8; pos + 12 <= png.size(); pos += 12 + BigEndian32(&png[pos])) {
        if (std::equal(&png[pos + 4], &png[pos + 8], "IDAT")) {
          bh::PngZlibDecompress(scan, &png[pos + 8], BigEndian32(&png[pos]));
        }
      }
      return scan;
    }();
    return raw;
  }();
  const Bytes z = ZlibCompress(input, which < 3 ? 6 : 9);
  bh::CodecBuffer ours;
  ours.Reserve(input.size());
  Bytes out(input.size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  Interleave(state, {"ours", "libdeflate", "zlib"},
             {[&] {
                ours.Clear();
                return bh::PngZlibDecompress(ours, z.data(), z.size()) == 0;
              },
              [&] {
                size_t size = 0;
                return libdeflate_zlib_decompress(d, z.data(), z.size(), out.data(), out.size(), &size) ==
                       LIBDEFLATE_SUCCESS;
              },
              [&] {
                uLongf size = out.size();
                return uncompress(out.data(), &size, z.data(), uLong(z.size())) == Z_OK;
              }});
  libdeflate_free_decompressor(d);
  state.SetLabel(which < 3 ? InputName(which) : "screenshot scanlines level 9");
}

void BM_PngDecodeVs(benchmark::State& state) {
  const int which = int(state.range(0));
  const Bytes& png = VsPng(which);
  Interleave(state, {"ours", "stb"},
             {[&] {
                Bytes out;
                unsigned w = 0, h = 0;
                return bh::PngDecodeToVector(out, w, h, png) == 0;
              },
              [&] {
                int w = 0, h = 0, channels = 0;
                stbi_uc* p = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
                stbi_image_free(p);
                return p != nullptr;
              }});
  state.SetLabel(VsPngName(which));
}

}  // namespace

BENCHMARK(BM_InflateOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateZlib)->ArgsProduct({{0, 1, 2}, {1, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeOurs)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeStb)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateVs)->DenseRange(0, 3)->MinTime(1.0);
BENCHMARK(BM_PngDecodeVs)->DenseRange(0, kVsPngCount - 1)->MinTime(1.0);
