#include "image/PngPicture.h"

#include <cstring>

#include "image/ColorMix.h"
#include "image/ImageDecodeException.h"
#include "image/PictureLimits.h"
#include "image/png/PngChunk.h"
#include "image/png/PngDecoder.h"
#include "image/png/PngState.h"

namespace bh {
namespace {

uint32_t Be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

ImageSize ReadPngSize(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < 32 || std::memcmp(p, kPngSignature, 8) != 0 || Be32(p + 8) != 13 ||
      std::memcmp(p + 12, "IHDR", 4) != 0) {
    throw ImageDecodeException();
  }
  return {Be32(p + 16), Be32(p + 20)};
}

RgbaPixels DecodePngRgba(std::string_view data, uint64_t maxPixels) {
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  unsigned width = 0, height = 0;
  PngState header;
  if (PngInspect(width, height, header, in, data.size()) != 0) throw ImageDecodeException();
  if (!PngPictureWithinLimits(width, height, maxPixels)) throw ImageDecodeException();
  RgbaPixels picture;
  if (PngDecodeToVector(picture.rgba, width, height, in, data.size(), kPngRgba, 8) != 0) {
    throw ImageDecodeException();
  }
  if (picture.rgba.size() < size_t(width) * height * 4) throw ImageDecodeException();
  picture.width = width;
  picture.height = height;
  return picture;
}

RgbImage DecodePngImage(std::string_view data, uint32_t background, uint64_t maxPixels) {
  const RgbaPixels decoded = DecodePngRgba(data, maxPixels);
  const std::vector<uint8_t>& rgba = decoded.rgba;
  const size_t n = size_t(decoded.width) * decoded.height;

  const Rgb8 back = ColorRefToRgb(background & 0xffffff);
  RgbImage image;
  image.width = decoded.width;
  image.height = decoded.height;
  image.pixels.resize(n * 3);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &rgba[i * 4];
    const Rgb8 mixed = MixOverBackground({p[0], p[1], p[2]}, back, p[3]);
    image.pixels[i * 3] = char(mixed.r);
    image.pixels[i * 3 + 1] = char(mixed.g);
    image.pixels[i * 3 + 2] = char(mixed.b);
  }
  return image;
}

}  // namespace bh
