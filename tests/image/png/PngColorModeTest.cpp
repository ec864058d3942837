#include "image/png/PngColorMode.h"

#include <vector>

#include <gtest/gtest.h>

#include "image/png/PngConvert.h"

namespace bh {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(PngColorModeTest, ValidCombinationsAndSizes) {
  for (unsigned type = 0; type <= 7; ++type) {
    for (unsigned depth : {1u, 2u, 3u, 4u, 8u, 16u, 32u}) {
      unsigned expected = 37;
      if (type == 1 || type == 5 || type == 7) expected = 31;
      else if (type == 0 && depth != 3 && depth != 32) expected = 0;
      else if (type == 3 && depth <= 8 && depth != 3) expected = 0;
      else if ((type == 2 || type == 4 || type == 6) && (depth == 8 || depth == 16)) expected = 0;
      EXPECT_EQ(PngCheckColorMode(type, depth), expected) << type << "/" << depth;
    }
  }
  EXPECT_EQ(PngRawSize(9, 1, PngColorMode::Make(kPngGrey, 1)), 2u);
  EXPECT_EQ(PngRawSize(3, 3, PngColorMode::Make(kPngGrey, 1)), 2u);  // packed without row fill
  EXPECT_EQ(PngRawSize(5, 2, PngColorMode::Make(kPngRgba, 16)), 80u);
  // Width x height x bits would overflow 64 bits; the formula does not.
  EXPECT_EQ(PngRawSize(0xffffffffu, 0xffffffffu, PngColorMode::Make(kPngGrey, 1)), 0x1fffffffc0000000ull + 1);
}

TEST(PngColorModeTest, PaletteHoldsAtMost256Colours) {
  PngColorMode mode = PngColorMode::Make(kPngPalette, 8);
  for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(mode.AddPaletteColor(uint8_t(i), 0, 0, 255), 0u);
  EXPECT_EQ(mode.AddPaletteColor(1, 2, 3, 4), 108u);
  PngColorMode copy = mode;
  EXPECT_TRUE(copy == mode);
  copy.palette[5 * 4] = 77;
  EXPECT_FALSE(copy == mode);
  mode.ClearPalette();
  EXPECT_EQ(mode.paletteSize, 0u);
  EXPECT_TRUE(mode.palette.empty());
}

Bytes Convert(const Bytes& in, const PngColorMode& from, const PngColorMode& to, unsigned w, unsigned h,
              unsigned* error = nullptr) {
  Bytes out(PngRawSize(w, h, to), 0xcd);
  const unsigned e = PngConvert(out.data(), in.data(), to, from, w, h);
  if (error) *error = e;
  else EXPECT_EQ(e, 0u);
  return out;
}

const PngColorMode kRgba8 = PngColorMode::Make(kPngRgba, 8);

TEST(PngColorModeTest, ReadsLowDepthGreyAndKeys) {
  PngColorMode grey2 = PngColorMode::Make(kPngGrey, 2);
  // Pixels 2, 1, 3, 0 packed most significant first.
  const Bytes in = {0b10011100};
  EXPECT_EQ(Convert(in, grey2, kRgba8, 4, 1),
            Bytes({170, 170, 170, 255, 85, 85, 85, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
  grey2.keyDefined = true;
  grey2.keyRed = grey2.keyGreen = grey2.keyBlue = 2;
  EXPECT_EQ(Convert(in, grey2, kRgba8, 1, 1), Bytes({170, 170, 170, 0}));

  PngColorMode grey16 = PngColorMode::Make(kPngGrey, 16);
  grey16.keyDefined = true;
  grey16.keyRed = grey16.keyGreen = grey16.keyBlue = 0x1234;
  EXPECT_EQ(Convert({0x12, 0x34}, grey16, kRgba8, 1, 1), Bytes({0x12, 0x12, 0x12, 0}));
  grey16.keyRed = grey16.keyGreen = grey16.keyBlue = 0x1200;
  EXPECT_EQ(Convert({0x12, 0x34}, grey16, kRgba8, 1, 1), Bytes({0x12, 0x12, 0x12, 255}));

  PngColorMode rgb8 = PngColorMode::Make(kPngRgb, 8);
  rgb8.keyDefined = true;
  rgb8.keyRed = 1;
  rgb8.keyGreen = 2;
  rgb8.keyBlue = 3;
  EXPECT_EQ(Convert({1, 2, 3, 1, 2, 4}, rgb8, kRgba8, 2, 1), Bytes({1, 2, 3, 0, 1, 2, 4, 255}));
  // RGB output ignores keys.
  EXPECT_EQ(Convert({1, 2, 3}, rgb8, PngColorMode::Make(kPngRgb, 8), 1, 1), Bytes({1, 2, 3}));
}

TEST(PngColorModeTest, SixteenBitSourcesKeepHighBytes) {
  const Bytes rgba16 = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
  EXPECT_EQ(Convert(rgba16, PngColorMode::Make(kPngRgba, 16), PngColorMode::Make(kPngRgb, 8), 1, 1),
            Bytes({0x12, 0x56, 0x9a}));
  // 16 to 16 bits keeps the full samples.
  EXPECT_EQ(Convert(rgba16, PngColorMode::Make(kPngRgba, 16), PngColorMode::Make(kPngGreyAlpha, 16), 1, 1),
            Bytes({0x12, 0x34, 0xde, 0xf0}));
  // 8 to 16 bits repeats each byte.
  EXPECT_EQ(Convert({7, 8, 9, 10}, kRgba8, PngColorMode::Make(kPngRgb, 16), 1, 1), Bytes({7, 7, 8, 8, 9, 9}));
}

TEST(PngColorModeTest, PaletteConversions) {
  PngColorMode pal = PngColorMode::Make(kPngPalette, 2);
  pal.AddPaletteColor(10, 20, 30, 255);
  pal.AddPaletteColor(40, 50, 60, 128);
  pal.AddPaletteColor(10, 20, 30, 255);  // duplicate: the later index wins in look-ups
  const Bytes rgba = {40, 50, 60, 128, 10, 20, 30, 255, 40, 50, 60, 128, 40, 50, 60, 128, 10, 20, 30, 255};
  EXPECT_EQ(Convert(rgba, kRgba8, pal, 5, 1), Bytes({0b01100101, 0b10000000}));
  EXPECT_EQ(Convert({0b01100101, 0b10000000}, pal, kRgba8, 5, 1), rgba);
  // Index 3 lies past the palette size and reads the default opaque black.
  EXPECT_EQ(Convert({0b11000000}, pal, kRgba8, 1, 1), Bytes({0, 0, 0, 255}));

  unsigned error = 0;
  Convert({1, 2, 3, 255}, kRgba8, pal, 1, 1, &error);
  EXPECT_EQ(error, 82u);

  // An output palette mode without entries takes the input's palette; the
  // same depth copies the indices unchanged.
  const PngColorMode empty = PngColorMode::Make(kPngPalette, 2);
  EXPECT_EQ(Convert({0b11100100}, pal, empty, 4, 1), Bytes({0b11100100}));
  // Another depth goes through colours: index 0's colour is found at index 2.
  EXPECT_EQ(Convert({0b01000000}, pal, PngColorMode::Make(kPngPalette, 8), 2, 1), Bytes({1, 2}));

  Convert({0}, empty, kRgba8, 1, 1, &error);
  EXPECT_EQ(error, 107u);

  // Identical modes, palettes included, copy the bytes.
  PngColorMode same = pal;
  EXPECT_EQ(Convert({0b11111111}, pal, same, 4, 1), Bytes({0b11111111}));
}

TEST(PngColorModeTest, PacksLowDepthGreyOutput) {
  // Nine pixels into 1-bit grey: the top bit of red, packed without fill.
  Bytes rgba;
  const uint8_t reds[9] = {255, 0, 128, 127, 255, 255, 0, 0, 200};
  for (uint8_t r : reds) rgba.insert(rgba.end(), {r, r, r, 255});
  EXPECT_EQ(Convert(rgba, kRgba8, PngColorMode::Make(kPngGrey, 1), 9, 1), Bytes({0b10101100, 0b10000000}));
  EXPECT_EQ(Convert(rgba, kRgba8, PngColorMode::Make(kPngGrey, 4), 3, 1), Bytes({0xf0, 0x80}));
}

}  // namespace
}  // namespace bh
