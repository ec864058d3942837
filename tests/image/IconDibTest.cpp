#include "image/IconDib.h"

#include <vector>

#include <gtest/gtest.h>

#include "image/IcoWriter.h"
#include "image/ImageDecodeException.h"
#include "image/png/PngEncoder.h"
#include "tests/image/png/PngFixture.h"

namespace bh {
namespace {

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
  return v;
}

std::string Png16x16() {
  std::vector<uint8_t> rgba(16 * 16 * 4);
  for (size_t i = 0; i < 256; ++i) {
    rgba[i * 4] = uint8_t(i);          // red: position
    rgba[i * 4 + 1] = uint8_t(255 - i);
    rgba[i * 4 + 2] = 7;
    rgba[i * 4 + 3] = uint8_t(i | 1);  // translucent
  }
  std::vector<uint8_t> png;
  EXPECT_EQ(PngEncodeToVector(png, rgba, 16, 16), 0u);
  return std::string(png.begin(), png.end());
}

TEST(IconDibTest, FromPng) {
  const std::string dib = PngToIconDib(Png16x16());
  ASSERT_EQ(dib.size(), 40u + 1024);
  EXPECT_EQ(Le32(dib, 0), 40u);
  EXPECT_EQ(Le32(dib, 4), 16u);
  EXPECT_EQ(Le32(dib, 8), 32u);
  EXPECT_EQ(Le32(dib, 12), 1u | (32u << 16));
  EXPECT_EQ(Le32(dib, 20), 1024u);
  EXPECT_EQ(Le32(dib, 24), 2048u);
  // The first pixel is the bottom-left one (i = 240), as B, G, R, A.
  EXPECT_EQ(uint8_t(dib[40]), 7);
  EXPECT_EQ(uint8_t(dib[41]), 255 - 240);
  EXPECT_EQ(uint8_t(dib[42]), 240);
  EXPECT_EQ(uint8_t(dib[43]), 241);
  EXPECT_EQ(IconDibSize(dib), (ImageSize{16, 16}));
  EXPECT_EQ(IconDibPixel(dib, 0, 0), 0x0107ff00u);  // top-left: R 0, G 255, B 7, A 1
  EXPECT_EQ(IconDibPixel(dib, 3, 2), 0x2307dc23u);  // pixel 35
  EXPECT_EQ(IconDibPixel(dib, 0, 16), 0u);  // below the picture
  EXPECT_EQ(IconDibPixel(dib.substr(0, 100), 0, 0), 0u);
  EXPECT_EQ(IconDibSize(dib.substr(0, 39)), (ImageSize{0, 0}));
  EXPECT_EQ(IconDibPixel(dib.substr(0, 39), 0, 0), 0u);
}

TEST(IconDibTest, RefusesBadAndOversizedPng) {
  EXPECT_THROW(PngToIconDib("nothing"), ImageDecodeException);
  auto black = [](uint32_t w) {
    const std::vector<uint8_t> scanlines = test::PlainScanlines(std::vector<uint8_t>((w + 7) / 8, 0), w, 1, 1);
    const std::vector<uint8_t> png = test::Png({test::Ihdr(w, 1, 1, 0), test::Idat(scanlines), test::Iend()});
    return std::string(png.begin(), png.end());
  };
  EXPECT_EQ(IconDibSize(PngToIconDib(black(100000))), (ImageSize{100000, 1}));
  EXPECT_THROW(PngToIconDib(black(100001)), ImageDecodeException);
}

TEST(IconDibTest, FromRgbAndIntoIco) {
  RgbImage img;
  img.width = 2;
  img.height = 2;
  img.pixels = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);
  const std::string dib = RgbToIconDib(img);
  ASSERT_EQ(dib.size(), 40u + 16);
  EXPECT_EQ(dib.substr(40), std::string("\x09\x08\x07\xff\x0c\x0b\x0a\xff\x03\x02\x01\xff\x06\x05\x04\xff", 16));
  EXPECT_EQ(IconDibPixel(dib, 1, 0), 0xff060504u);
  EXPECT_TRUE(RgbToIconDib(RgbImage{}).empty());
  img.pixels.resize(5);
  EXPECT_TRUE(RgbToIconDib(img).empty());

  RgbImage big;
  big.width = big.height = 256;
  big.pixels.assign(256 * 256 * 3, 'x');
  const std::string bigDib = RgbToIconDib(big);
  const std::string ico = IcoWriter(bigDib);
  ASSERT_EQ(ico.size(), 22 + bigDib.size());
  EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(ico[6], 0);   // width 256
  EXPECT_EQ(ico[7], 0);   // height 256
  EXPECT_EQ(ico.substr(8, 6), std::string("\0\0\1\0\x18\0", 6));
  EXPECT_EQ(Le32(ico, 14), bigDib.size());
  EXPECT_EQ(Le32(ico, 18), 22u);
  EXPECT_EQ(ico.substr(22), bigDib);
  EXPECT_EQ(uint8_t(IcoWriter(dib)[6]), 2);

  big.width = 257;
  big.pixels.assign(257 * 256 * 3, 'x');
  EXPECT_THROW(IcoWriter(RgbToIconDib(big)), ICOCreateException);
  EXPECT_THROW(IcoWriter(dib.substr(0, 30)), ICOCreateException);
}

}  // namespace
}  // namespace bh
