// PNG pictures as a visitor or a feed may send them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/ImageDecodeException.h"
#include "image/PngPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    bh::ReadPngSize(bytes);
  } catch (const bh::ImageDecodeException&) {
  }
  try {
    const bh::RgbImage image = bh::DecodePngImage(bytes, 0x00ff8040);
    if (image.pixels.size() != size_t(image.width) * image.height * 3) std::abort();
  } catch (const bh::ImageDecodeException&) {
  }
  return 0;
}
