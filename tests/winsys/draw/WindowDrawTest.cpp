// Drawing into windows: paint contexts clipped to the paint region in the
// top-level window's buffer, window contexts clipped to what is visible,
// and a painted window saved as PNG.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/winsys/draw/DrawFixture.h"
#include "tests/winsys/window/WindowFixture.h"
#include "winsys/draw/Graphics.h"

namespace bh::platform::test {
namespace {

class WindowDrawTest : public WindowFixture {
 protected:
  WindowDrawTest() { setenv("BH_FONT_DIR", kDejaVuFolder, 1); }
  ~WindowDrawTest() override { unsetenv("BH_FONT_DIR"); }

  uint32_t Pixel(WindowHandle top, int32_t x, int32_t y) {
    BackBuffer* b = windows.Buffer(top);
    return b->pixels[size_t(y) * size_t(b->width) + size_t(x)] & 0xFFFFFF;
  }
  void Paint(WindowHandle window, const std::function<void(ObjectHandle, const PAINTSTRUCT&)>& draw) {
    On(window, [this, draw](WindowHandle h, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
      if (m != WM_PAINT) return std::nullopt;
      PAINTSTRUCT ps;
      const ObjectHandle dc = windows.BeginPaint(h, ps);
      EXPECT_NE(dc, 0u);
      draw(dc, ps);
      windows.EndPaint(h, ps);
      return 0;
    });
  }

  Graphics graphics{&windows};
};

TEST_F(WindowDrawTest, PaintContextClipsToThePaintRegion) {
  const WindowHandle top = Top("top", RECT{0, 0, 100, 60}, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
  Child("over", top, RECT{50, 0, 100, 60});
  int paints = 0;
  Paint(top, [&](ObjectHandle dc, const PAINTSTRUCT&) {
    ++paints;
    graphics.FillRect(dc, RECT{0, 0, 100, 60}, graphics.GetStockObject(BLACK_BRUSH));
  });
  Idle();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(Pixel(top, 10, 10), 0u);
  EXPECT_EQ(Pixel(top, 60, 10), 0xF0F0F0u) << "the child keeps its area";

  // Only the invalidated part is drawn, whatever the window paints.
  BackBuffer* buffer = windows.Buffer(top);
  std::fill(buffer->pixels.begin(), buffer->pixels.end(), 0xFFFFFFFFu);
  const RECT part{10, 10, 20, 20};
  windows.Invalidate(top, &part, false);
  Idle();
  EXPECT_EQ(paints, 2);
  EXPECT_EQ(Pixel(top, 15, 15), 0u);
  EXPECT_EQ(Pixel(top, 25, 15), 0xFFFFFFu);
  EXPECT_EQ(Pixel(top, 5, 5), 0xFFFFFFu);
}

TEST_F(WindowDrawTest, WindowContextDrawsAtTheChildAndSkipsSiblingsAbove) {
  const WindowHandle top = Top("top", RECT{0, 0, 100, 60}, WS_POPUP | WS_VISIBLE);
  const WindowHandle above = Child("above", top, RECT{20, 0, 40, 20});
  const WindowHandle below = Child("below", top, RECT{10, 10, 60, 50});
  (void)above;
  Idle();
  const ObjectHandle dc = graphics.GetDC(below);
  ASSERT_NE(dc, 0u);
  graphics.FillRect(dc, RECT{0, 0, 100, 100}, graphics.CreateSolidBrush(Rgb(0, 0, 0xFF)));
  EXPECT_TRUE(graphics.ReleaseDC(below, dc));
  EXPECT_EQ(Pixel(top, 10, 10), 0x0000FFu);   // the child's client origin
  EXPECT_EQ(Pixel(top, 59, 49), 0x0000FFu);
  EXPECT_EQ(Pixel(top, 60, 49), 0xFFFFFFu);   // outside the child
  EXPECT_EQ(Pixel(top, 25, 15), 0xF0F0F0u);   // the sibling above
  EXPECT_FALSE(graphics.ReleaseDC(below, dc));
}

TEST_F(WindowDrawTest, PaintedWindowSavedAsPng) {
  const WindowHandle top = Top("top", RECT{0, 0, 220, 120}, WS_POPUP | WS_VISIBLE);
  const WindowHandle panel = Child("panel", top, RECT{10, 10, 210, 110});
  Paint(panel, [&](ObjectHandle dc, const PAINTSTRUCT&) {
    RECT client{0, 0, 200, 100};
    graphics.DrawEdge(dc, client, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    graphics.FillRect(dc, client, COLOR_WINDOW + 1);
    graphics.SetBkMode(dc, TRANSPARENT);
    RECT line{8, 6, 190, 22};
    graphics.DrawText(dc, u"&Save the settings", line, DT_SINGLELINE | DT_VCENTER);
    RECT box{8, 30, 21, 43};
    graphics.DrawFrameControl(dc, box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
    RECT radio{8, 50, 21, 63};
    graphics.DrawFrameControl(dc, radio, DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED);
    RECT label{28, 30, 190, 43};
    graphics.DrawText(dc, u"\u05E9\u05DC\u05D5\u05DD and \u0645\u0631\u062D\u0628\u0627", label,
                      DT_SINGLELINE | DT_NOPREFIX);
    RECT path{28, 50, 120, 63};
    graphics.DrawText(dc, u"/var/www/example/index.html", path, DT_SINGLELINE | DT_PATH_ELLIPSIS);
    graphics.DrawFocusRect(dc, RECT{6, 4, 130, 24});
  });
  Idle();
  // The text is drawn in the panel's part of the buffer.
  int dark = 0;
  for (int32_t y = 16; y < 32; ++y) {
    for (int32_t x = 18; x < 120; ++x) dark += Pixel(top, x, y) < 0x404040 ? 1 : 0;
  }
  EXPECT_GT(dark, 40);
  const char* keep = std::getenv("BH_KEEP_PNG");
  const std::string path = keep && *keep ? std::string(keep) : ::testing::TempDir() + "/drawn-window.png";
  ASSERT_TRUE(driver.SavePng(top, path, false));
  std::ifstream file(path, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(png.substr(1, 3), "PNG");
  if (!keep || !*keep) std::remove(path.c_str());
}

// Cursors by resource number come through the image loader, once each.
TEST_F(WindowDrawTest, ResourceCursorsComeFromTheImageLoader) {
  int loads = 0;
  graphics.SetImageLoader([&](uint32_t id, uint32_t type) -> IconHandle {
    ++loads;
    if (id != 103 || type != IMAGE_CURSOR) return nullptr;
    return MakeIcon(2, 2, std::vector<uint32_t>(4, 0xFF000000));
  });
  const ObjectHandle cursor = windows.LoadCursor(103);
  EXPECT_NE(cursor, 0u);
  EXPECT_EQ(windows.LoadCursor(103), cursor);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(graphics.IconPicture(cursor)->Width(), 2u);
  EXPECT_EQ(windows.LoadCursor(104), 0u);
  EXPECT_EQ(windows.LoadCursor(IDC_ARROW), IDC_ARROW);
}

}  // namespace
}  // namespace bh::platform::test
