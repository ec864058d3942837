// Icons: a PNG made into an icon image and read back pixel by pixel, and
// the stored form of embedded icon pictures (scrambled, verified blocks of
// compressed data) read from damaged bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Exception.h"
#include "files/icons/EmbeddedIconFile.h"
#include "files/icons/EmbeddedImages.h"
#include "image/IconDib.h"
#include "image/ImageDecodeException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::string dib = bh::PngToIconDib(bytes);
    const bh::ImageSize picture = bh::IconDibSize(dib);
    for (uint32_t y = 0; y <= picture.height && y < 64; ++y)
      for (uint32_t x = 0; x <= picture.width && x < 64; ++x) bh::IconDibPixel(dib, x, y);
  } catch (const bh::ImageDecodeException&) {
  }
  bh::IconDibSize(bytes);
  bh::IconDibPixel(bytes, 1, 0);

  const bh::EmbeddedImage stored{7, 16, data, size};
  const bh::EmbeddedImageSource source({&stored, 1});
  try {
    bh::LoadEmbeddedIconFile(source, 7, 16);
  } catch (const bh::Exception&) {
  }
  return 0;
}
