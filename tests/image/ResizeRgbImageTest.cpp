#include "image/ResizeRgbImage.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

RgbImage Grey(uint32_t w, uint32_t h, const std::vector<uint8_t>& values) {
  RgbImage img;
  img.width = w;
  img.height = h;
  for (uint8_t v : values) img.pixels.append(3, char(v));
  return img;
}

std::vector<uint8_t> Reds(const RgbImage& img) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < img.pixels.size(); i += 3) out.push_back(uint8_t(img.pixels[i]));
  return out;
}

TEST(ResizeRgbImageTest, KnownValues) {
  // x = 0, 0.5, 1 over [0, 200]: 200/6, 200/2, 200 * 5/6, rounded.
  EXPECT_EQ(Reds(ResizeRgbImage(Grey(2, 1, {0, 200}), 3, 1)), std::vector<uint8_t>({33, 100, 167}));
  // A single pixel gives its colour everywhere.
  RgbImage one;
  one.width = one.height = 1;
  one.pixels = "\x12\x34\x56";
  const RgbImage big = ResizeRgbImage(one, 7, 5);
  ASSERT_EQ(big.pixels.size(), 7u * 5 * 3);
  for (size_t i = 0; i < big.pixels.size(); i += 3) EXPECT_EQ(big.pixels.substr(i, 3), "\x12\x34\x56");
}

TEST(ResizeRgbImageTest, SameSizeSoftensEdges) {
  std::vector<uint8_t> dot(25, 0);
  dot[12] = 255;
  const RgbImage out = ResizeRgbImage(Grey(5, 5, dot), 5, 5);
  const std::vector<uint8_t> reds = Reds(out);
  EXPECT_EQ(reds[12], 113);  // 255 * (4/6)^2
  EXPECT_EQ(reds[11], 28);   // 255 * 4/6 * 1/6
  EXPECT_EQ(reds[6], 7);     // 255 * 1/36
  EXPECT_EQ(reds[0], 0);
}

TEST(ResizeRgbImageTest, ZeroTargetKeepsOnePixelAndTheRequestedSize) {
  const RgbImage out = ResizeRgbImage(Grey(3, 2, {1, 2, 3, 4, 5, 6}), 0, 4);
  EXPECT_EQ(out.width, 0u);
  EXPECT_EQ(out.height, 4u);
  EXPECT_EQ(out.pixels.size(), 4u * 3);
  // A source shorter than its size claims gives black, not a read past it.
  RgbImage broken = Grey(3, 3, {1, 2});
  EXPECT_EQ(ResizeRgbImage(broken, 2, 2).pixels, std::string(12, '\0'));
}

}  // namespace
}  // namespace bh
