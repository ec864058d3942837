#include "image/PngPicture.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/ColorMix.h"
#include "image/ImageDecodeException.h"
#include "image/png/PngEncoder.h"
#include "tests/image/png/PngFixture.h"

namespace bh {
namespace {

using test::Bytes;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string RgbaPng(const Bytes& rgba, unsigned w, unsigned h) {
  Bytes png;
  EXPECT_EQ(PngEncodeToVector(png, rgba, w, h), 0u);
  return Str(png);
}

// A 1-bit grey picture of zeros, made with zlib.
std::string BlackPng(uint32_t w, uint32_t h) {
  const Bytes scanlines = test::PlainScanlines(Bytes((size_t(w) * h + 7) / 8, 0), w, h, 1);
  return Str(test::Png({test::Ihdr(w, h, 1, 0), test::Idat(scanlines, 9), test::Iend()}));
}

TEST(PngPictureTest, ReadsTheSizeFromTheHeaderOnly) {
  const std::string png = BlackPng(300, 7);
  EXPECT_EQ(ReadPngSize(png), (ImageSize{300, 7}));
  EXPECT_EQ(ReadPngSize(png.substr(0, 33)), (ImageSize{300, 7}));
  EXPECT_THROW(ReadPngSize(png.substr(0, 31)), ImageDecodeException);
  std::string wrong = png;
  wrong[12] = 'X';
  EXPECT_THROW(ReadPngSize(wrong), ImageDecodeException);
  wrong = png;
  wrong[0] = 'X';
  EXPECT_THROW(ReadPngSize(wrong), ImageDecodeException);
}

TEST(PngPictureTest, CompositesOverTheBackground) {
  // Opaque, transparent and translucent pixels.
  const Bytes rgba = {10, 20, 30, 255, 99, 99, 99, 0, 128, 128, 128, 128, 255, 0, 0, 1};
  const std::string png = RgbaPng(rgba, 4, 1);
  const RgbImage red = DecodePngImage(png, 0x0000ff);
  ASSERT_EQ(red.width, 4u);
  ASSERT_EQ(red.height, 1u);
  const auto px = [&](const RgbImage& img, int i) {
    return Rgb8{uint8_t(img.pixels[i * 3]), uint8_t(img.pixels[i * 3 + 1]), uint8_t(img.pixels[i * 3 + 2])};
  };
  EXPECT_EQ(px(red, 0), (Rgb8{10, 20, 30}));
  EXPECT_EQ(px(red, 1), (Rgb8{255, 0, 0}));
  // Grey over red keeps red's hue: a paler red, not a grey.
  const Rgb8 shaded = px(red, 2);
  EXPECT_GT(shaded.r, shaded.g);
  EXPECT_EQ(shaded.g, shaded.b);
  EXPECT_GT(shaded.g, 0);
  // Red at the faintest alpha over grey turns red at once.
  const RgbImage grey = DecodePngImage(png, 0x808080);
  const Rgb8 faint = px(grey, 3);
  EXPECT_GT(faint.r, faint.g);
  EXPECT_EQ(faint.g, faint.b);

  // The background's high byte is blue; anything above 24 bits is ignored.
  const RgbImage blue = DecodePngImage(RgbaPng(Bytes(4 * 6, 0), 3, 2), 0xabff0000);
  EXPECT_EQ(blue.pixels, std::string("\0\0\xff\0\0\xff\0\0\xff\0\0\xff\0\0\xff\0\0\xff", 18));
}

TEST(PngPictureTest, MixesHuesTheShortWayRound) {
  // Equal chroma: the hue moves with alpha, from red through magenta to blue.
  const Rgb8 mixed = MixOverBackground({255, 0, 0}, {0, 0, 255}, 128);
  EXPECT_EQ(mixed.r, 255);
  EXPECT_EQ(mixed.g, 0);
  EXPECT_NEAR(mixed.b, 253, 1);
  EXPECT_EQ(MixOverBackground({0, 0, 0}, {255, 255, 255}, 128), (Rgb8{127, 127, 127}));
}

TEST(PngPictureTest, RefusesOversizedPicturesFromTheHeader) {
  EXPECT_NO_THROW(DecodePngImage(BlackPng(100000, 1), 0));
  EXPECT_THROW(DecodePngImage(BlackPng(100001, 1), 0), ImageDecodeException);
  // 20000 x 20000 zeros compress to some 60 KB, yet would take 1.6 GB as
  // RGBA: refused before anything is inflated.
  EXPECT_THROW(DecodePngImage(BlackPng(20000, 20000), 0), ImageDecodeException);
  EXPECT_THROW(DecodePngImage("not a png at all, but long enough to have a header", 0), ImageDecodeException);
}

TEST(PngPictureTest, KeepsToThePixelBudget) {
  // 6 KB that would take 200 MB of RGBA: above the default budget.
  const std::string bomb = BlackPng(7071, 7071);
  ASSERT_LT(bomb.size(), 8000u);
  EXPECT_THROW(DecodePngRgba(bomb), ImageDecodeException);
  EXPECT_THROW(DecodePngImage(bomb, 0), ImageDecodeException);
  EXPECT_THROW(DecodePngRgba(BlackPng(4097, 4096)), ImageDecodeException);
  // A caller's own budget, up to the pixel.
  const std::string picture = BlackPng(300, 200);
  EXPECT_EQ(DecodePngRgba(picture, 300 * 200).rgba.size(), 300u * 200 * 4);
  EXPECT_THROW(DecodePngRgba(picture, 300 * 200 - 1), ImageDecodeException);
  EXPECT_EQ(DecodePngImage(picture, 0).width, 300u);
}

}  // namespace
}  // namespace bh
