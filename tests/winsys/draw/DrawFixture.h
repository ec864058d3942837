#pragma once
// A drawing layer with the DejaVu fonts pinned, and memory contexts over
// small DIB sections whose pixels the tests read directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "winsys/draw/Graphics.h"

namespace bh::platform::test {

inline constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

class DrawFixture : public ::testing::Test {
 public:
  DrawFixture() { setenv("BH_FONT_DIR", kDejaVuFolder, 1); }
  ~DrawFixture() override {
    for (ObjectHandle dc : contexts_) graphics.DeleteDC(dc);
    unsetenv("BH_FONT_DIR");
  }

  // A memory context over a 32-bit (or 24-bit) DIB section, top-down for a
  // negative height. `bits` points at the pixel memory.
  ObjectHandle Dib(int32_t width, int32_t height, int bpp = 32) {
    BITMAPINFO info;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = uint16_t(bpp);
    void* memory = nullptr;
    const ObjectHandle bitmap = graphics.CreateDIBSection(0, info, DIB_RGB_COLORS, &memory);
    EXPECT_NE(bitmap, 0u);
    const ObjectHandle dc = graphics.CreateCompatibleDC(0);
    graphics.SelectObject(dc, bitmap);
    graphics.DeleteObject(bitmap);  // the context keeps it alive
    bits = static_cast<uint8_t*>(memory);
    contexts_.push_back(dc);
    return dc;
  }
  // The pixel at (x, y) of a top-down 32-bit DIB of the given width, as
  // 0xAARRGGBB.
  uint32_t Pixel(const uint8_t* memory, int32_t width, int32_t x, int32_t y) const {
    const uint8_t* p = memory + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  ObjectHandle Font(int32_t height, const std::u16string& face = u"DejaVu Sans", int32_t weight = FW_NORMAL) {
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return graphics.CreateFontIndirect(lf);
  }

  Graphics graphics;
  uint8_t* bits = nullptr;

 private:
  std::vector<ObjectHandle> contexts_;
};

}  // namespace bh::platform::test
