#include "image/JpegPicture.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "image/ImageDecodeException.h"

namespace bh {
namespace {

RgbImage Gradient(uint32_t w, uint32_t h) {
  RgbImage img;
  img.width = w;
  img.height = h;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      img.pixels += char(x * 255 / std::max(w - 1, 1u));
      img.pixels += char(y * 255 / std::max(h - 1, 1u));
      img.pixels += char(128);
    }
  }
  return img;
}

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const ImageDecodeException& e) {
    return e.Text();
  }
  return "<no exception>";
}

// A greyscale JPEG written straight through the library.
std::string GreyJpeg(uint32_t w, uint32_t h) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(w);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) row[x] = uint8_t(x * 16 + y);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// Rewrites the dimensions in the first SOF marker.
std::string WithSize(std::string jpeg, uint32_t w, uint32_t h) {
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (uint8_t(jpeg[i]) == 0xff && (uint8_t(jpeg[i + 1]) == 0xc0 || uint8_t(jpeg[i + 1]) == 0xc2)) {
      jpeg[i + 5] = char(h >> 8);
      jpeg[i + 6] = char(h);
      jpeg[i + 7] = char(w >> 8);
      jpeg[i + 8] = char(w);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no SOF marker";
  return jpeg;
}

TEST(JpegPictureTest, EncodesAndDecodesInMemory) {
  const RgbImage source = Gradient(40, 24);
  const std::string jpeg = EncodeJpeg(source, 95);
  ASSERT_GT(jpeg.size(), 100u);
  EXPECT_EQ(uint8_t(jpeg[0]), 0xff);
  EXPECT_EQ(uint8_t(jpeg[1]), 0xd8);
  EXPECT_EQ(ReadJpegSize(jpeg), (ImageSize{40, 24}));
  const RgbImage back = DecodeJpeg(jpeg);
  ASSERT_EQ(back.width, 40u);
  ASSERT_EQ(back.height, 24u);
  ASSERT_EQ(back.pixels.size(), source.pixels.size());
  int worst = 0;
  for (size_t i = 0; i < source.pixels.size(); ++i) {
    worst = std::max(worst, std::abs(int(uint8_t(back.pixels[i])) - int(uint8_t(source.pixels[i]))));
  }
  EXPECT_LE(worst, 12);  // red really is red: the byte order is kept
}

TEST(JpegPictureTest, OnePixelIsAValidBaselineJpeg) {
  RgbImage dot;
  dot.width = dot.height = 1;
  dot.pixels = "\xc8\x20\x20";
  const std::string jpeg = EncodeJpeg(dot, 80);
  EXPECT_NE(jpeg.find("\xff\xc0"), std::string::npos);  // baseline frame
  EXPECT_EQ(jpeg.find("\xff\xc2"), std::string::npos);
  const RgbImage back = DecodeJpeg(jpeg);
  EXPECT_EQ(back.width, 1u);
  EXPECT_NEAR(uint8_t(back.pixels[0]), 200, 8);
}

TEST(JpegPictureTest, GreyscaleComesOutAsThreeEqualChannels) {
  const RgbImage img = DecodeJpeg(GreyJpeg(8, 8));
  ASSERT_EQ(img.pixels.size(), 8u * 8 * 3);
  for (size_t i = 0; i < img.pixels.size(); i += 3) {
    EXPECT_EQ(img.pixels[i], img.pixels[i + 1]);
    EXPECT_EQ(img.pixels[i], img.pixels[i + 2]);
  }
}

TEST(JpegPictureTest, LimitsComeFromTheHeader) {
  const std::string small = EncodeJpeg(Gradient(8, 8), 50);
  const std::string wide = WithSize(small, 50001, 1);
  EXPECT_EQ(Message([&] { ReadJpegSize(wide); }), "oversize x");
  EXPECT_EQ(Message([&] { DecodeJpeg(wide); }), "oversize x");
  const std::string tall = WithSize(small, 8, 50001);
  EXPECT_EQ(Message([&] { DecodeJpeg(tall); }), "oversize y");
  // 20000 x 20000 x 3 bytes is above 200,000,000: refused before the
  // library sets up its buffers, whatever the few bytes of data hold.
  EXPECT_EQ(Message([&] { DecodeJpeg(WithSize(small, 20000, 20000)); }), "oversize");
  EXPECT_EQ(ReadJpegSize(WithSize(small, 20000, 20000)), (ImageSize{20000, 20000}));
  // The real 50001 x 1 picture, too.
  EXPECT_EQ(Message([&] { DecodeJpeg(EncodeJpeg(Gradient(50001, 1), 50)); }), "oversize x");
}

TEST(JpegPictureTest, KeepsToThePixelBudget) {
  // A few hundred bytes that claim 8000 x 8000: the library would make up
  // 192 MB of pixels for the missing data.
  const std::string small = EncodeJpeg(Gradient(16, 16), 50);
  const std::string claimsMore = WithSize(small, 8000, 8000);
  EXPECT_EQ(Message([&] { DecodeJpeg(claimsMore); }), "oversize");
  EXPECT_EQ(ReadJpegSize(claimsMore), (ImageSize{8000, 8000}));
  EXPECT_EQ(Message([&] { DecodeJpeg(WithSize(small, 4097, 4096)); }), "oversize");
  // A caller's own budget, up to the pixel.
  EXPECT_EQ(DecodeJpeg(small, 16 * 16).pixels.size(), 16u * 16 * 3);
  EXPECT_EQ(Message([&] { DecodeJpeg(small, 16 * 16 - 1); }), "oversize");
}

TEST(JpegPictureTest, CorruptDataThrowsTheLibraryMessage) {
  const std::string notJpeg = "this is not a JPEG file at all";
  const std::string message = Message([&] { DecodeJpeg(notJpeg); });
  EXPECT_NE(message, "<no exception>");
  EXPECT_FALSE(message.empty());
  EXPECT_NE(Message([&] { ReadJpegSize(""); }), "<no exception>");
  const std::string jpeg = EncodeJpeg(Gradient(16, 16), 90);
  EXPECT_NE(Message([&] { DecodeJpeg(jpeg.substr(0, 20)); }), "<no exception>");
  RgbImage empty;
  EXPECT_NE(Message([&] { EncodeJpeg(empty, 90); }), "<no exception>");
}

}  // namespace
}  // namespace bh
