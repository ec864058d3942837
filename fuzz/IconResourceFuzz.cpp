// Icon resources (a bitmap header, colour rows and an optional AND mask)
// made into icons and drawn onto a small bitmap.
#include <cstddef>
#include <cstdint>

#include "winsys/draw/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bh::platform::Graphics graphics;
  using namespace bh::platform;
  const ObjectHandle icon = graphics.CreateIconFromResource(data, size, true, 0x30000, 0, 0, 0);
  if (icon) {
    BITMAPINFO info;
    info.bmiHeader.biWidth = 8;
    info.bmiHeader.biHeight = -8;
    const ObjectHandle bitmap = graphics.CreateDIBSection(0, info, DIB_RGB_COLORS, nullptr);
    const ObjectHandle dc = graphics.CreateCompatibleDC(0);
    graphics.SelectObject(dc, bitmap);
    graphics.DrawIconEx(dc, -2, -2, icon, 0, 0, 0, 0, DI_NORMAL);
    graphics.DrawIconEx(dc, 0, 0, icon, 5, 3, 0, 0, DI_NORMAL);
    graphics.DeleteDC(dc);
    graphics.DeleteObject(bitmap);
    graphics.DestroyIcon(icon);
  }
  return 0;
}
