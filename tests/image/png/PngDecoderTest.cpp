#include "image/png/PngDecoder.h"

#include <stb/stb_image.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/codec/CodecBuffer.h"
#include "image/png/PngChunk.h"
#include "image/png/PngColorMode.h"
#include "image/png/PngConvert.h"
#include "image/png/PngEncoder.h"
#include "image/png/PngScanlines.h"
#include "image/png/PngState.h"
#include "tests/image/png/PngFixture.h"

namespace bh {
namespace {

using test::Bytes;
using test::Chunk;
using test::Idat;
using test::Iend;
using test::Ihdr;
using test::Png;
using test::PlainScanlines;

struct ModeCase {
  unsigned type, depth;
};
const ModeCase kAllModes[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                              {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// A mode with a palette (some entries translucent) or a colour key, and
// random pixels that use both.
PngColorMode TestMode(unsigned type, unsigned depth, std::mt19937& rng) {
  PngColorMode mode = PngColorMode::Make(type, depth);
  if (type == kPngPalette) {
    const unsigned entries = depth == 8 ? 200 : (1u << depth);
    for (unsigned i = 0; i < entries; ++i) {
      mode.AddPaletteColor(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), i % 3 == 1 ? uint8_t(rng()) : 255);
    }
  } else if (type == kPngGrey || type == kPngRgb) {
    mode.keyDefined = true;
    mode.keyRed = 1;
    mode.keyGreen = type == kPngRgb ? 2 : 1;
    mode.keyBlue = type == kPngRgb ? 3 : 1;
  }
  return mode;
}

Bytes TestPixels(const PngColorMode& mode, unsigned w, unsigned h, std::mt19937& rng) {
  const size_t n = size_t(w) * h;
  Bytes raw(PngRawSize(w, h, mode), 0);
  const unsigned bpp = mode.BitsPerPixel();
  for (size_t i = 0; i < n; ++i) {
    if (mode.IsPaletteType()) {
      const unsigned index = unsigned(rng() % mode.paletteSize);
      for (unsigned b = 0; b < bpp; ++b) {
        const size_t bit = i * bpp + b;
        if ((index >> (bpp - 1 - b)) & 1) raw[bit / 8] |= uint8_t(0x80 >> (bit % 8));
      }
      continue;
    }
    const size_t bytes = (bpp + 7) / 8;
    for (size_t k = 0; k < bytes && bpp >= 8; ++k) raw[i * bytes + k] = uint8_t(rng());
    if (bpp < 8) {
      const unsigned v = unsigned(rng() % (1u << bpp));
      for (unsigned b = 0; b < bpp; ++b) {
        const size_t bit = i * bpp + b;
        if ((v >> (bpp - 1 - b)) & 1) raw[bit / 8] |= uint8_t(0x80 >> (bit % 8));
      }
    }
    // Every fifth pixel takes the key colour.
    if (mode.keyDefined && i % 5 == 0 && bpp >= 8) {
      const unsigned key[3] = {mode.keyRed, mode.keyGreen, mode.keyBlue};
      const unsigned channels = mode.Channels();
      for (unsigned c = 0; c < channels; ++c) {
        if (mode.bitDepth == 16) {
          raw[(i * channels + c) * 2] = uint8_t(key[c] >> 8);
          raw[(i * channels + c) * 2 + 1] = uint8_t(key[c]);
        } else {
          raw[i * channels + c] = uint8_t(key[c]);
        }
      }
    }
  }
  return raw;
}

std::vector<Chunk> PaletteChunks(const PngColorMode& mode) {
  std::vector<Chunk> chunks;
  if (mode.IsPaletteType()) {
    Chunk plte{"PLTE", {}}, trns{"tRNS", {}};
    for (size_t i = 0; i < mode.paletteSize; ++i) {
      plte.data.insert(plte.data.end(), &mode.palette[i * 4], &mode.palette[i * 4] + 3);
      trns.data.push_back(mode.palette[i * 4 + 3]);
    }
    chunks = {plte, trns};
  } else if (mode.keyDefined) {
    Chunk trns{"tRNS", {}};
    const unsigned keys = mode.colorType == kPngGrey ? 1 : 3;
    const unsigned key[3] = {mode.keyRed, mode.keyGreen, mode.keyBlue};
    for (unsigned k = 0; k < keys; ++k) trns.data.insert(trns.data.end(), {uint8_t(key[k] >> 8), uint8_t(key[k])});
    chunks = {trns};
  }
  return chunks;
}

Bytes StbRgba8(const Bytes& png, int* w, int* h) {
  int channels = 0;
  stbi_uc* p = stbi_load_from_memory(png.data(), int(png.size()), w, h, &channels, 4);
  EXPECT_NE(p, nullptr) << stbi_failure_reason();
  if (!p) return {};
  Bytes out(p, p + size_t(*w) * *h * 4);
  stbi_image_free(p);
  return out;
}

std::vector<uint16_t> StbRgba16(const Bytes& png) {
  int w = 0, h = 0, channels = 0;
  stbi_us* p = stbi_load_16_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
  EXPECT_NE(p, nullptr);
  if (!p) return {};
  std::vector<uint16_t> out(p, p + size_t(w) * h * 4);
  stbi_image_free(p);
  return out;
}

Bytes Decode(const Bytes& png, unsigned type, unsigned depth, unsigned* error = nullptr, unsigned* w = nullptr,
             unsigned* h = nullptr) {
  Bytes out;
  unsigned width = 0, height = 0;
  const unsigned e = PngDecodeToVector(out, width, height, png, type, depth);
  if (error) *error = e;
  else EXPECT_EQ(e, 0u);
  if (w) *w = width;
  if (h) *h = height;
  return out;
}

unsigned DecodeError(const Bytes& png) {
  unsigned error = 0;
  Decode(png, 6, 8, &error);
  return error;
}

TEST(PngDecoderTest, DecodesEveryModeLikeStbImage) {
  std::mt19937 rng(11);
  const unsigned sizes[][2] = {{1, 1}, {9, 3}, {33, 17}};
  for (const ModeCase& m : kAllModes) {
    for (const auto& size : sizes) {
      const unsigned w = size[0], h = size[1];
      const PngColorMode mode = TestMode(m.type, m.depth, rng);
      const Bytes raw = TestPixels(mode, w, h, rng);
      std::vector<Chunk> chunks = {Ihdr(w, h, uint8_t(m.depth), uint8_t(m.type))};
      for (const Chunk& c : PaletteChunks(mode)) chunks.push_back(c);
      chunks.push_back(Idat(PlainScanlines(raw, w, h, mode.BitsPerPixel())));
      chunks.push_back(Iend());
      const Bytes png = Png(chunks);
      SCOPED_TRACE(testing::Message() << "type " << m.type << " depth " << m.depth << " size " << w << "x" << h);

      // The file's own mode gives back the raw bytes.
      PngState state;
      state.decoder.convert = false;
      Bytes own;
      unsigned dw = 0, dh = 0;
      ASSERT_EQ(PngDecodeToVector(own, dw, dh, state, png), 0u);
      EXPECT_EQ(own, raw);
      EXPECT_TRUE(state.raw == mode);

      int sw = 0, sh = 0;
      const Bytes stb = StbRgba8(png, &sw, &sh);
      EXPECT_EQ(Decode(png, kPngRgba, 8), stb);
      EXPECT_EQ(unsigned(sw), w);
      EXPECT_EQ(unsigned(sh), h);
      if (m.depth == 16) {
        const Bytes ours = Decode(png, kPngRgba, 16);
        const std::vector<uint16_t> theirs = StbRgba16(png);
        ASSERT_EQ(ours.size(), theirs.size() * 2);
        for (size_t i = 0; i < theirs.size(); ++i) ASSERT_EQ(ours[2 * i] << 8 | ours[2 * i + 1], theirs[i]) << i;
      }
    }
  }
}

TEST(PngDecoderTest, DecodesFiltersAndAdam7LikeStbImage) {
  // Files from the encoder with every filter strategy and both interlace
  // methods; stb_image is the independent judge.
  std::mt19937 rng(12);
  unsigned strategy = 0;
  for (const ModeCase& m : kAllModes) {
    for (unsigned interlace : {0u, 1u}) {
      for (const auto& size : {std::pair{1u, 1u}, std::pair{7u, 5u}, std::pair{40u, 23u}}) {
        const auto [w, h] = size;
        PngState state;
        state.raw = TestMode(m.type, m.depth, rng);
        // Opaque RGB (no key) has a conversion of its own.
        if (m.type == kPngRgb && interlace == 1) state.raw.keyDefined = false;
        state.info.color = state.raw;
        state.info.interlaceMethod = interlace;
        state.encoder.chooseColorMode = false;
        state.encoder.plainFilterForPaletteAndLowDepths = false;
        state.encoder.filterStrategy = strategy++ % 8;
        if (state.encoder.filterStrategy == kPngFilterPerRowList) {
          for (unsigned y = 0; y < h; ++y) state.encoder.rowFilters.push_back(uint8_t(y % 5));
        }
        const Bytes raw = TestPixels(state.raw, w, h, rng);
        Bytes png;
        ASSERT_EQ(PngEncodeToVector(png, raw, w, h, state), 0u);
        SCOPED_TRACE(testing::Message() << "type " << m.type << " depth " << m.depth << " interlace " << interlace
                                        << " size " << w << "x" << h);
        int sw = 0, sh = 0;
        const Bytes stb = StbRgba8(png, &sw, &sh);
        const Bytes ours = Decode(png, kPngRgba, 8);
        EXPECT_EQ(ours, stb);
        Bytes expected(size_t(w) * h * 4);
        ASSERT_EQ(PngConvert(expected.data(), raw.data(), PngColorMode::Make(kPngRgba, 8), state.raw, w, h), 0u);
        EXPECT_EQ(ours, expected);
        PngState own;
        own.decoder.convert = false;
        Bytes back;
        unsigned dw = 0, dh = 0;
        ASSERT_EQ(PngDecodeToVector(back, dw, dh, own, png), 0u);
        EXPECT_EQ(back, raw);
        EXPECT_EQ(own.info.interlaceMethod, interlace);
      }
    }
  }
}

TEST(PngDecoderTest, PredictedSizesOfInterlacedImages) {
  EXPECT_EQ(PngFilteredSize(1, 1, 32, 1), 1u + 4);
  // 8 x 8: pass rows 1, 1, 1, 2, 2, 4, 4 = 15 filter bytes plus 64 pixels.
  EXPECT_EQ(PngFilteredSize(8, 8, 8, 1), 15u + 64);
  EXPECT_EQ(PngFilteredSize(9, 2, 1, 0), 2u * 3);  // 1-bit rows of width 9: 2 bytes and a filter byte
}

TEST(PngDecoderTest, OneBitRowsLoseTheirFillBits) {
  // 9 x 2 grey 1-bit: every row is 2 bytes plus the filter byte.
  const Bytes scanlines = {0, 0b10000000, 0b10000000, 0, 0b01111111, 0b00000000};
  const Bytes png = Png({Ihdr(9, 2, 1, 0), Idat(scanlines), Iend()});
  PngState state;
  state.decoder.convert = false;
  Bytes raw;
  unsigned w = 0, h = 0;
  ASSERT_EQ(PngDecodeToVector(raw, w, h, state, png), 0u);
  // Rows 100000001 and 011111110 packed back to back.
  EXPECT_EQ(raw, Bytes({0b10000000, 0b10111111, 0b10000000}));
}

class PngFileTest : public testing::Test {
 protected:
  // A 4 x 2 palette image in chunks that the tests rearrange.
  Chunk ihdr = Ihdr(4, 2, 8, 3);
  Chunk plte{"PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}};
  Bytes scanlines = {0, 0, 1, 2, 0, 0, 2, 1, 0, 1};
  Bytes expectedRgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255,
                        0,   0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255};

  Bytes Raw(const std::vector<Chunk>& chunks, const std::vector<bool>& corrupt = {}) {
    Bytes b = {137, 80, 78, 71, 13, 10, 26, 10};
    for (size_t i = 0; i < chunks.size(); ++i) {
      const Bytes cb = test::ChunkBytes(chunks[i], i < corrupt.size() && corrupt[i]);
      b.insert(b.end(), cb.begin(), cb.end());
    }
    return b;
  }
};

TEST_F(PngFileTest, ChunkOrderAndUnknownChunks) {
  const Bytes data = Idat(scanlines).data;
  const Chunk first{"IDAT", Bytes(data.begin(), data.begin() + 5)};
  const Chunk second{"IDAT", Bytes(data.begin() + 5, data.end())};
  const Chunk ancillary{"prVt", {1, 2, 3}};
  const Chunk critical{"PRVT", {1, 2, 3}};
  const Chunk text{"tEXt", {'a', 0, 'b'}};
  EXPECT_EQ(Decode(Raw({ihdr, plte, first, ancillary, second, Iend()}), 6, 8), expectedRgba);
  EXPECT_EQ(DecodeError(Raw({ihdr, plte, first, critical, second, Iend()})), 69u);
  EXPECT_EQ(DecodeError(Raw({ihdr, plte, ihdr, Idat(scanlines), Iend()})), 69u);
  // A bad CRC is ignored in a chunk that is skipped unread, not in PLTE, IDAT or IHDR.
  EXPECT_EQ(Decode(Raw({ihdr, plte, text, Idat(scanlines), Iend()}, {false, false, true}), 6, 8), expectedRgba);
  EXPECT_EQ(DecodeError(Raw({ihdr, plte, Idat(scanlines), Iend()}, {false, true})), 57u);
  EXPECT_EQ(DecodeError(Raw({ihdr, plte, Idat(scanlines), Iend()}, {false, false, true})), 57u);
  EXPECT_EQ(DecodeError(Raw({ihdr, plte, Idat(scanlines), Iend()}, {true})), 57u);
  EXPECT_EQ(DecodeError(Raw({ihdr, plte, Idat(scanlines), Iend()}, {false, false, false, true})), 57u);
  PngState lenient;
  lenient.decoder.ignoreCrc = true;
  Bytes out;
  unsigned w = 0, h = 0;
  EXPECT_EQ(PngDecodeToVector(out, w, h, lenient, Raw({ihdr, plte, Idat(scanlines), Iend()}, {true, true, true})), 0u);
  EXPECT_EQ(out, expectedRgba);
}

TEST_F(PngFileTest, TruncatedFiles) {
  const Bytes whole = Raw({ihdr, plte, Idat(scanlines), Iend()});
  EXPECT_EQ(DecodeError(Bytes(whole.begin(), whole.end() - 12)), 30u);  // right before IEND
  EXPECT_EQ(DecodeError(Bytes(whole.begin(), whole.end() - 20)), 64u);  // inside IDAT
  EXPECT_EQ(DecodeError(Bytes(whole.begin(), whole.begin() + 32)), 27u);
  PngState tolerant;
  tolerant.decoder.tolerateMissingEnd = true;
  Bytes out;
  unsigned w = 0, h = 0;
  EXPECT_EQ(PngDecodeToVector(out, w, h, tolerant, Bytes(whole.begin(), whole.end() - 12)), 0u);
  EXPECT_EQ(out, expectedRgba);
}

TEST_F(PngFileTest, HeaderErrors) {
  struct Case {
    const char* what;
    Bytes png;
    unsigned error;
  };
  const Bytes good = Raw({ihdr, plte, Idat(scanlines), Iend()});
  auto patched = [&](size_t offset, uint8_t value) {
    Bytes b = good;
    b[offset] = value;
    return b;
  };
  auto withIhdr = [&](Chunk header) { return Raw({header, plte, Idat(scanlines), Iend()}); };
  Chunk longHeader = ihdr;
  longHeader.data.push_back(0);
  const Case cases[] = {
      {"empty", {}, 48},
      {"signature", patched(0, 0x88), 28},
      {"IHDR length", withIhdr(longHeader), 94},
      {"first chunk not IHDR", Raw({Chunk{"IHDX", ihdr.data}, plte, Idat(scanlines), Iend()}), 29},
      {"zero width", withIhdr(Ihdr(0, 2, 8, 3)), 93},
      {"zero height", withIhdr(Ihdr(4, 0, 8, 3)), 93},
      {"colour type 5", withIhdr(Ihdr(4, 2, 8, 5)), 31},
      {"palette of 16 bits", withIhdr(Ihdr(4, 2, 16, 3)), 37},
      {"compression method", patched(26, 1), 32},  // CRC would fail too, but the method comes first
      {"filter method", patched(27, 1), 33},
      {"interlace method", patched(28, 2), 34},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeError(c.png), c.error) << c.what;
  unsigned w = 0, h = 0;
  Bytes out;
  EXPECT_EQ(PngDecodeToVector(out, w, h, nullptr, 0), 48u);
}

TEST_F(PngFileTest, PaletteAndTransparencyErrors) {
  const Chunk idat = Idat(scanlines);
  Chunk bigPalette{"PLTE", Bytes(257 * 3, 1)};
  const Chunk trns{"tRNS", {1, 2}};
  EXPECT_EQ(DecodeError(Raw({ihdr, Chunk{"PLTE", {}}, idat, Iend()})), 38u);
  EXPECT_EQ(DecodeError(Raw({ihdr, bigPalette, idat, Iend()})), 38u);
  EXPECT_EQ(DecodeError(Raw({ihdr, trns, plte, idat, Iend()})), 39u);
  EXPECT_EQ(DecodeError(Raw({ihdr, plte, Chunk{"tRNS", {1, 2, 3, 4}}, idat, Iend()})), 39u);
  EXPECT_EQ(DecodeError(Raw({ihdr, idat, Iend()})), 106u);
  // A palette entry without alpha stays opaque; the given ones take theirs.
  Bytes expected = expectedRgba;
  for (size_t i = 0; i < expected.size(); i += 4) {
    if (expected[i] == 255) expected[i + 3] = 1;
    if (expected[i + 1] == 255) expected[i + 3] = 2;
  }
  EXPECT_EQ(Decode(Raw({ihdr, plte, trns, idat, Iend()}), 6, 8), expected);

  const Bytes grey = {0, 5, 0, 9};
  EXPECT_EQ(DecodeError(Raw({Ihdr(2, 1, 8, 0), Chunk{"tRNS", {0}}, Idat({0, 5, 9}), Iend()})), 30u);
  EXPECT_EQ(DecodeError(Raw({Ihdr(1, 1, 8, 2), Chunk{"tRNS", {0, 1}}, Idat({0, 5, 9, 9}), Iend()})), 41u);
  EXPECT_EQ(DecodeError(Raw({Ihdr(1, 1, 8, 6), Chunk{"tRNS", {0, 1}}, Idat({0, 5, 9, 9, 9}), Iend()})), 42u);
  EXPECT_EQ(Decode(Raw({Ihdr(2, 1, 8, 0), Chunk{"tRNS", {0, 9}}, Idat({0, 5, 9}), Iend()}), 6, 8),
            Bytes({5, 5, 5, 255, 9, 9, 9, 0}));
}

TEST_F(PngFileTest, DataErrors) {
  Bytes badFilter = scanlines;
  badFilter[5] = 5;
  EXPECT_EQ(DecodeError(Raw({ihdr, plte, Idat(badFilter), Iend()})), 36u);
  EXPECT_EQ(DecodeError(Raw({ihdr, plte, Idat(Bytes(scanlines.begin(), scanlines.end() - 1)), Iend()})), 91u);
  Bytes longer = scanlines;
  longer.push_back(0);
  EXPECT_EQ(DecodeError(Raw({ihdr, plte, Idat(longer), Iend()})), 91u);
  Bytes huge = Raw({ihdr, plte, Idat(scanlines), Iend()});
  const size_t idat = 8 + 25 + 21;  // signature, IHDR, PLTE
  huge[idat] = 0x80;                 // length above 2^31 - 1
  EXPECT_EQ(DecodeError(huge), 63u);
  Chunk broken = Idat(scanlines);
  broken.data[3] ^= 0xff;
  const unsigned error = DecodeError(Raw({ihdr, plte, broken, Iend()}));
  EXPECT_NE(error, 0u);
}

TEST_F(PngFileTest, RequestedModes) {
  // A 2 x 1 RGB file.
  const Bytes rgb = Raw({Ihdr(2, 1, 8, 2), Idat({0, 10, 20, 30, 200, 100, 50}), Iend()});
  unsigned error = 0;
  Decode(rgb, kPngGrey, 16, &error);
  EXPECT_EQ(error, 56u);
  EXPECT_EQ(Decode(rgb, kPngGrey, 8), Bytes({10, 200}));
  EXPECT_EQ(Decode(rgb, kPngRgb, 16), Bytes({10, 10, 20, 20, 30, 30, 200, 200, 100, 100, 50, 50}));
  EXPECT_EQ(Decode(rgb, kPngRgb, 8), Bytes({10, 20, 30, 200, 100, 50}));
  CodecBuffer block;
  unsigned w = 0, h = 0;
  ASSERT_EQ(PngDecodeRgb(block, w, h, rgb.data(), rgb.size()), 0u);
  EXPECT_EQ(Bytes(block.Data(), block.Data() + block.Size()), Bytes({10, 20, 30, 200, 100, 50}));
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 1u);
}

TEST_F(PngFileTest, ImpossibleDimensionsAreRefusedBeforeAllocating) {
  // 2^22 x 2^22 pixels of 16-bit RGBA would need 128 TiB of scanlines; a
  // few bytes of deflate data cannot hold that much.
  const Bytes png = Raw({Ihdr(1u << 22, 1u << 22, 16, 6), Idat(Bytes(100, 0)), Iend()});
  unsigned w = 0, h = 0;
  EXPECT_EQ(DecodeError(png), 91u);
  Bytes out;
  PngDecodeToVector(out, w, h, png);
  EXPECT_EQ(w, 1u << 22);  // the header was read
  // Sizes that do not fit the size type at all.
  EXPECT_EQ(DecodeError(Raw({Ihdr(0xffffffffu, 0xffffffffu, 16, 6), Idat(Bytes(100, 0)), Iend()})), 92u);
}

TEST_F(PngFileTest, InspectReadsOnlyTheHeader) {
  const Bytes png = Raw({ihdr, plte, Chunk{"tRNS", {7}}, Idat(scanlines), Iend()});
  PngState state;
  unsigned w = 0, h = 0;
  ASSERT_EQ(PngInspect(w, h, state, png.data(), png.size()), 0u);
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(state.info.color.colorType, 3u);
  EXPECT_EQ(state.info.color.paletteSize, 0u);
  size_t pos = PngChunkNext(png.data(), png.size(), 0);  // steps over the signature
  EXPECT_EQ(pos, 8u);
  pos = PngChunkFind(png.data(), pos, png.size(), "PLTE");
  ASSERT_EQ(pos, 33u);
  ASSERT_EQ(PngInspectChunk(state, pos, png.data(), png.size()), 0u);
  EXPECT_EQ(state.info.color.paletteSize, 3u);
  pos = PngChunkNext(png.data(), png.size(), pos);
  ASSERT_EQ(PngInspectChunk(state, pos, png.data(), png.size()), 0u);
  EXPECT_EQ(state.info.color.palette[3], 7u);
  EXPECT_EQ(PngInspectChunk(state, png.size() - 5, png.data(), png.size()), 30u);
  EXPECT_EQ(PngChunkFind(png.data(), 8, png.size(), "zzzz"), png.size());
  EXPECT_EQ(PngInspect(w, h, state, png.data(), 32), 27u);
}

}  // namespace
}  // namespace bh
