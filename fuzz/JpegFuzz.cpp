// JPEG pictures as a visitor or a feed may send them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/ImageDecodeException.h"
#include "image/JpegPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    bh::ReadJpegSize(bytes);
  } catch (const bh::ImageDecodeException&) {
  }
  try {
    const bh::RgbImage image = bh::DecodeJpeg(bytes);
    if (image.pixels.size() != size_t(image.width) * image.height * 3) std::abort();
  } catch (const bh::ImageDecodeException&) {
  }
  return 0;
}
