#include "image/IconDib.h"

#include <vector>

#include "image/PngPicture.h"

namespace bh {
namespace {

constexpr size_t kHeaderSize = 40;

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(uint8_t(v >> (8 * i)));
}

uint32_t Get32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
  return v;
}

std::string Header(uint32_t width, uint32_t height, uint32_t imageBytes) {
  std::string dib(kHeaderSize, '\0');
  Put32(dib, 0, kHeaderSize);
  Put32(dib, 4, width);
  Put32(dib, 8, height * 2);
  dib[12] = 1;   // planes
  dib[14] = 32;  // bits per pixel
  Put32(dib, 20, imageBytes);
  Put32(dib, 24, 2048);
  Put32(dib, 28, 2048);
  return dib;
}

}  // namespace

std::string PngToIconDib(std::string_view png) {
  const RgbaPixels decoded = DecodePngRgba(png);
  const std::vector<uint8_t>& rgba = decoded.rgba;
  const uint32_t width = decoded.width;
  const uint32_t height = decoded.height;
  const size_t rowBytes = size_t(width) * 4;

  std::string dib = Header(width, height, uint32_t(rowBytes * height));
  dib.resize(kHeaderSize + rowBytes * height);
  char* out = dib.data() + kHeaderSize;
  for (size_t y = height; y-- > 0;) {
    const uint8_t* row = &rgba[y * rowBytes];
    for (size_t x = 0; x < width; ++x, out += 4) {
      out[0] = char(row[x * 4 + 2]);
      out[1] = char(row[x * 4 + 1]);
      out[2] = char(row[x * 4]);
      out[3] = char(row[x * 4 + 3]);
    }
  }
  return dib;
}

ImageSize IconDibSize(std::string_view dib) {
  if (dib.size() < kHeaderSize) return {};
  return {Get32(dib, 4), Get32(dib, 8) / 2};
}

uint32_t IconDibPixel(std::string_view dib, uint32_t x, uint32_t y) {
  if (dib.size() < kHeaderSize) return 0;
  const uint64_t width = Get32(dib, 4);
  const uint64_t height = Get32(dib, 8) / 2;
  if (y >= height) return 0;  // would read the header or before the string
  const uint64_t word = 10 + x + (height - 1 - y) * width;
  if ((word + 1) * 4 > dib.size()) return 0;
  const uint32_t v = Get32(dib, size_t(word) * 4);
  // Stored blue, green, red, alpha: exchange the lowest and third bytes.
  return (v & 0xff00ff00u) | ((v & 0xff) << 16) | ((v >> 16) & 0xff);
}

std::string RgbToIconDib(const RgbImage& image) {
  const size_t width = image.width, height = image.height;
  if (width == 0 || height == 0 || image.pixels.size() < width * height * 3) return {};
  const size_t rowBytes = (width * 4 + 3) & ~size_t(3);
  std::string dib = Header(image.width, image.height, uint32_t(rowBytes * height));
  dib.resize(kHeaderSize + rowBytes * height, '\0');
  for (size_t y = 0; y < height; ++y) {
    const char* src = image.pixels.data() + (height - 1 - y) * width * 3;
    char* out = dib.data() + kHeaderSize + y * rowBytes;
    for (size_t x = 0; x < width; ++x) {
      out[x * 4] = src[x * 3 + 2];
      out[x * 4 + 1] = src[x * 3 + 1];
      out[x * 4 + 2] = src[x * 3];
      out[x * 4 + 3] = char(255);
    }
  }
  return dib;
}

}  // namespace bh
