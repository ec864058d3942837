#include "image/png/PngEncoder.h"

#include <stb/stb_image.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/codec/CodecBuffer.h"
#include "image/png/PngColorMode.h"
#include "image/png/PngDecoder.h"
#include "image/png/PngState.h"

namespace bh {
namespace {

using Bytes = std::vector<uint8_t>;

struct FileSummary {
  unsigned colorType = 0;
  unsigned bitDepth = 0;
  std::vector<std::string> chunks;
  Bytes plte;
  Bytes trns;
};

// Reads the chunk list of a PNG without the decoder under test.
FileSummary Summarize(const Bytes& png) {
  FileSummary s;
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const size_t length = size_t(png[pos]) << 24 | size_t(png[pos + 1]) << 16 | size_t(png[pos + 2]) << 8 | png[pos + 3];
    const std::string type(png.begin() + pos + 4, png.begin() + pos + 8);
    const Bytes data(png.begin() + pos + 8, png.begin() + pos + 8 + length);
    s.chunks.push_back(type);
    if (type == "IHDR") {
      s.bitDepth = data[8];
      s.colorType = data[9];
    }
    if (type == "PLTE") s.plte = data;
    if (type == "tRNS") s.trns = data;
    pos += 12 + length;
  }
  return s;
}

Bytes EncodeRgba(const Bytes& rgba, unsigned w, unsigned h) {
  Bytes png;
  EXPECT_EQ(PngEncodeToVector(png, rgba, w, h), 0u);
  return png;
}

// Decoding with stb_image must give back the pixels exactly.
void ExpectStbDecodes(const Bytes& png, const Bytes& rgba) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* p = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Bytes(p, p + size_t(w) * h * 4), rgba);
  stbi_image_free(p);
}

Bytes Repeat(const std::vector<Bytes>& colours, size_t pixels) {
  Bytes out;
  for (size_t i = 0; i < pixels; ++i) out.insert(out.end(), colours[i % colours.size()].begin(), colours[i % colours.size()].end());
  return out;
}

TEST(PngEncoderTest, ChoosesTheSmallestSuitableMode) {
  struct Case {
    const char* what;
    Bytes rgba;
    unsigned w, h;
    unsigned type, depth;
    size_t trnsSize;
  };
  std::vector<Case> cases;
  cases.push_back({"all white", Bytes(10 * 10 * 4, 255), 10, 10, 0, 1, 0});
  cases.push_back({"four greys", Repeat({{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}, 16), 4, 4, 0, 2, 0});
  {
    std::vector<Bytes> sixteen;
    for (unsigned v = 0; v < 256; v += 17) sixteen.push_back({uint8_t(v), uint8_t(v), uint8_t(v), 255});
    cases.push_back({"sixteen greys in steps of 17", Repeat(sixteen, 64), 8, 8, 0, 4, 0});
  }
  const std::vector<Bytes> three = {{200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 255}};
  cases.push_back({"three colours, 100 pixels", Repeat(three, 100), 10, 10, 3, 2, 0});
  cases.push_back({"three colours, 4 pixels", Repeat(three, 4), 2, 2, 2, 8, 0});
  {
    // 300 colours and one fully transparent colour no opaque pixel shares.
    Bytes many;
    for (unsigned i = 0; i < 300; ++i) many.insert(many.end(), {uint8_t(i), uint8_t(i >> 8), 7, 255});
    many.insert(many.end(), {1, 2, 3, 0});
    many.insert(many.end(), {1, 2, 3, 0});
    cases.push_back({"key colour", many, 302, 1, 2, 8, 6});
    many.insert(many.end(), {1, 2, 3, 255});
    cases.push_back({"key colour also opaque", many, 303, 1, 6, 8, 0});
  }
  {
    Bytes nine;
    for (unsigned i = 0; i < 16; ++i) nine.insert(nine.end(), {uint8_t(20 * (i % 9)), 5, 9, uint8_t(i % 9 == 0 ? 0 : 255)});
    cases.push_back({"4 x 4 in 9 colours with transparency", nine, 4, 4, 6, 8, 0});
  }
  cases.push_back({"second entry translucent",
                   Repeat({{200, 10, 10, 255}, {10, 200, 10, 128}, {10, 10, 200, 255}}, 30), 10, 3, 3, 2, 2});
  {
    // Two greys that need 8 bits: a 1-bit palette is smaller than 8-bit grey.
    cases.push_back({"greys needing 8 bits", Repeat({{3, 3, 3, 255}, {9, 9, 9, 255}}, 40), 8, 5, 3, 1, 0});
  }
  for (const Case& c : cases) {
    const Bytes png = EncodeRgba(c.rgba, c.w, c.h);
    const FileSummary s = Summarize(png);
    EXPECT_EQ(s.colorType, c.type) << c.what;
    EXPECT_EQ(s.bitDepth, c.depth) << c.what;
    EXPECT_EQ(s.trns.size(), c.trnsSize) << c.what;
    EXPECT_EQ(s.chunks.front(), "IHDR");
    EXPECT_EQ(s.chunks.back(), "IEND");
    ExpectStbDecodes(png, c.rgba);
  }
}

TEST(PngEncoderTest, WritesExactlyTheExpectedChunks) {
  const Bytes png = EncodeRgba(Repeat({{200, 10, 10, 255}, {10, 200, 10, 128}, {10, 10, 200, 255}}, 30), 10, 3);
  const FileSummary s = Summarize(png);
  EXPECT_EQ(s.chunks, std::vector<std::string>({"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
  EXPECT_EQ(s.plte, Bytes({200, 10, 10, 10, 200, 10, 10, 10, 200}));  // order of first appearance
  EXPECT_EQ(s.trns, Bytes({255, 128}));
}

TEST(PngEncoderTest, PaletteOfGreysIsEncodedLosslessly) {
  // Index images whose first colour needs one bit of grey must not have
  // their other greys cut down to that bit depth.
  PngState state;
  state.raw = PngColorMode::Make(kPngPalette, 1);
  state.raw.AddPaletteColor(0, 0, 0, 255);
  state.raw.AddPaletteColor(10, 10, 10, 255);
  state.info.color = state.raw;
  const Bytes indices = {0b01010101, 0b01010101};
  Bytes png;
  ASSERT_EQ(PngEncodeToVector(png, indices.data(), 4, 4, state), 0u);
  ExpectStbDecodes(png, Repeat({{0, 0, 0, 255}, {10, 10, 10, 255}}, 16));
}

TEST(PngEncoderTest, SixteenBitImagesKeepSixteenBitsOnlyWhenNeeded) {
  Bytes same, differ;
  for (unsigned i = 0; i < 64; ++i) {
    for (unsigned c = 0; c < 3; ++c) same.insert(same.end(), {uint8_t(i * 3 + c), uint8_t(i * 3 + c)});
    for (unsigned c = 0; c < 3; ++c) differ.insert(differ.end(), {uint8_t(i * 3 + c), uint8_t(c)});
  }
  for (const Bytes* image : {&same, &differ}) {
    Bytes png;
    ASSERT_EQ(PngEncodeToVector(png, *image, 8, 8, kPngRgb, 16), 0u);
    const FileSummary s = Summarize(png);
    EXPECT_EQ(s.bitDepth, image == &same ? 8u : 16u);
    Bytes back;
    unsigned w = 0, h = 0;
    ASSERT_EQ(PngDecodeToVector(back, w, h, png, kPngRgb, 16), 0u);
    EXPECT_EQ(back, *image);
  }
}

TEST(PngEncoderTest, RefusesBadStates) {
  const Bytes rgba(16 * 4, 9);
  auto encode = [&](PngState state) {
    Bytes png;
    return PngEncodeToVector(png, rgba, 4, 4, state);
  };
  PngState state;
  state.encoder.filterStrategy = 9;
  state.encoder.chooseColorMode = false;
  EXPECT_EQ(encode(state), 88u);
  state = {};
  state.info.color = PngColorMode::Make(kPngPalette, 8);
  EXPECT_EQ(encode(state), 68u);
  state = {};
  state.encoder.forcePalette = true;
  EXPECT_EQ(encode(state), 68u);
  state = {};
  state.info.interlaceMethod = 2;
  EXPECT_EQ(encode(state), 71u);
  state = {};
  state.encoder.zlib.blockType = 3;
  EXPECT_EQ(encode(state), 61u);
  state = {};
  state.raw = PngColorMode::Make(kPngRgb, 4);
  EXPECT_EQ(encode(state), 37u);
  state = {};
  state.encoder.chooseColorMode = false;
  state.info.color = PngColorMode::Make(kPngPalette, 8);
  state.info.color.AddPaletteColor(1, 1, 1, 255);
  EXPECT_EQ(encode(state), 82u);  // the pixels' colour is not in that palette
  Bytes png;
  EXPECT_EQ(PngEncodeToVector(png, Bytes(10, 0), 4, 4), 84u);
}

TEST(PngEncoderTest, RandomImagesRoundTripThroughStb) {
  std::mt19937 rng(21);
  for (unsigned colours : {2u, 17u, 300u, 100000u}) {
    for (unsigned interlace : {0u, 1u}) {
      const unsigned w = 37, h = 29;
      std::vector<Bytes> palette;
      for (unsigned i = 0; i < std::min(colours, 2000u); ++i) {
        palette.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(i % 4 == 0 ? rng() : 255)});
      }
      Bytes rgba;
      for (unsigned i = 0; i < w * h; ++i) {
        const Bytes& c = colours > 2000 ? Bytes{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255}
                                        : palette[rng() % palette.size()];
        rgba.insert(rgba.end(), c.begin(), c.end());
      }
      PngState state;
      state.info.interlaceMethod = interlace;
      Bytes png;
      ASSERT_EQ(PngEncodeToVector(png, rgba, w, h, state), 0u);
      ExpectStbDecodes(png, rgba);
      CodecBuffer block;
      unsigned dw = 0, dh = 0;
      ASSERT_EQ(PngDecodeRgba(block, dw, dh, png.data(), png.size()), 0u);
      EXPECT_EQ(Bytes(block.Data(), block.Data() + block.Size()), rgba);
    }
  }
}

TEST(PngEncoderTest, ColorStatsAccumulate) {
  ImageColorStats stats;
  const Bytes a = {1, 1, 1, 255, 2, 2, 2, 255};
  const Bytes b = {3, 4, 5, 255};
  ASSERT_EQ(PngComputeColorStats(stats, a.data(), 2, 1, PngColorMode::Make(kPngRgba, 8)), 0u);
  EXPECT_FALSE(stats.colored);
  EXPECT_EQ(stats.colorCount, 2u);
  EXPECT_EQ(stats.bits, 8u);
  ASSERT_EQ(PngComputeColorStats(stats, b.data(), 1, 1, PngColorMode::Make(kPngRgba, 8)), 0u);
  EXPECT_TRUE(stats.colored);
  EXPECT_EQ(stats.colorCount, 3u);
  EXPECT_EQ(stats.pixelCount, 3u);
  EXPECT_FALSE(stats.alpha);
}

}  // namespace
}  // namespace bh
