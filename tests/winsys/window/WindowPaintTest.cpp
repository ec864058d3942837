// The invalidate-paint cycle and the back buffer children draw into.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/winsys/window/WindowFixture.h"

namespace bh::platform::test {
namespace {

class WindowPaintTest : public WindowFixture {
 protected:
  uint32_t Pixel(WindowHandle top, int32_t x, int32_t y) {
    BackBuffer* b = windows.Buffer(top);
    return b->pixels[size_t(y) * size_t(b->width) + size_t(x)] & 0xFFFFFF;
  }
};

TEST_F(WindowPaintTest, PaintsParentsFirstAndSiblingsBottomToTop) {
  const WindowHandle p = Top("P", RECT{0, 0, 400, 300}, WS_POPUP);
  const WindowHandle c1 = Child("c1", p, RECT{0, 0, 100, 100});
  Child("g", c1, RECT{0, 0, 50, 50});
  Child("c2", p, RECT{50, 50, 150, 150});
  Idle();
  driver.StartLog();
  windows.ShowWindow(p, SW_SHOW);
  Idle();
  EXPECT_EQ(Log({WM_PAINT}), "P WM_PAINT\nc2 WM_PAINT\nc1 WM_PAINT\ng WM_PAINT\n");
  EXPECT_FALSE(windows.HasPendingPaint());

  // Without WS_CLIPCHILDREN the children under an invalidated area are
  // invalidated too; with it they are not.
  const RECT area{60, 60, 70, 70};
  driver.StartLog();
  windows.Invalidate(p, &area, true);
  Idle();
  EXPECT_EQ(Log({WM_PAINT}), "P WM_PAINT\nc2 WM_PAINT\nc1 WM_PAINT\n");
  const RECT outside{200, 200, 210, 210};
  driver.StartLog();
  windows.Invalidate(p, &outside, true);
  Idle();
  EXPECT_EQ(Log({WM_PAINT}), "P WM_PAINT\n") << "no child under that area";
  windows.SetLong(p, GWL_STYLE, windows.GetLong(p, GWL_STYLE) | WS_CLIPCHILDREN);
  driver.StartLog();
  windows.Invalidate(p, &area, true);
  Idle();
  EXPECT_EQ(Log({WM_PAINT}), "P WM_PAINT\n");
}

TEST_F(WindowPaintTest, BeginPaintErasesAndValidates) {
  const WindowHandle w = Top("w", RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  Idle();
  std::vector<RECT> painted;
  std::vector<int32_t> erase;
  int erases = 0;
  On(w, [&](WindowHandle h, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_ERASEBKGND) ++erases;
    if (m != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    windows.BeginPaint(h, ps);
    painted.push_back(ps.rcPaint);
    erase.push_back(ps.fErase);
    EXPECT_EQ(windows.PaintRegion(h).size(), 2u);
    windows.EndPaint(h, ps);
    return 0;
  });
  const RECT a{10, 10, 20, 20};
  const RECT b{100, 50, 120, 60};
  windows.Invalidate(w, &a, false);
  windows.Invalidate(w, &b, false);
  RECT box;
  EXPECT_TRUE(windows.UpdateRect(w, &box));
  EXPECT_EQ(box, (RECT{10, 10, 120, 60}));
  Idle();
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0], (RECT{10, 10, 120, 60}));
  EXPECT_EQ(erases, 0) << "no erase asked for";
  EXPECT_FALSE(windows.UpdateRect(w, nullptr));

  // Asked for, the erase happens inside BeginPaint; the class brush erased.
  windows.Invalidate(w, &a, true);
  windows.Invalidate(w, &b, false);
  Idle();
  EXPECT_EQ(erases, 1);
  EXPECT_EQ(erase.back(), 0);

  // Validating part of the region leaves the rest to paint.
  windows.Invalidate(w, &a, false);
  windows.Invalidate(w, &b, false);
  windows.Validate(w, &a);
  EXPECT_TRUE(windows.UpdateRect(w, &box));
  EXPECT_EQ(box, b);
  windows.Validate(w, nullptr);
  EXPECT_FALSE(windows.HasPendingPaint());
}

TEST_F(WindowPaintTest, RedrawControlsAndUpdateNow) {
  const WindowHandle w = Top("w", RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  const WindowHandle c = Child("c", w, RECT{0, 0, 100, 100});
  Idle();
  // Turned off, redrawing drops invalidations.
  windows.Send(w, WM_SETREDRAW, 0, 0);
  windows.Invalidate(w, nullptr, true);
  EXPECT_FALSE(windows.HasPendingPaint());
  windows.Send(w, WM_SETREDRAW, 1, 0);

  driver.StartLog();
  windows.Invalidate(w, nullptr, true);
  windows.UpdateWindow(w);
  EXPECT_EQ(Log({WM_PAINT, WM_ERASEBKGND}), "w WM_PAINT\nw WM_ERASEBKGND\nc WM_PAINT\nc WM_ERASEBKGND\n")
      << "painted at once, before the queue runs";

  driver.StartLog();
  windows.Redraw(w, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(Log({WM_PAINT, WM_ERASEBKGND}), "w WM_PAINT\n");
  driver.StartLog();
  windows.Redraw(w, nullptr, RDW_INTERNALPAINT);
  Idle();
  EXPECT_EQ(Log({WM_PAINT}), "w WM_PAINT\n");
  (void)c;
}

TEST_F(WindowPaintTest, MovingAChildRepaintsWhatItUncovered) {
  const WindowHandle w = Top("w", RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
  const WindowHandle c = Child("c", w, RECT{10, 10, 60, 60});
  Idle();
  std::vector<RECT> painted;
  On(w, [&](WindowHandle h, uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
    if (m != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    windows.BeginPaint(h, ps);
    painted.push_back(ps.rcPaint);
    windows.EndPaint(h, ps);
    return 0;
  });
  windows.MoveWindow(c, 200, 200, 50, 50, true);
  Idle();
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0], (RECT{10, 10, 60, 60}));
  // Not redrawn when asked not to.
  windows.MoveWindow(c, 100, 100, 50, 50, false);
  EXPECT_FALSE(windows.HasPendingPaint());
}

TEST_F(WindowPaintTest, ChildrenDrawIntoTheirTopLevelsBufferClippedBySiblingsAbove) {
  WNDCLASSEXW blue;
  blue.lpfnWndProc = &WindowFixture::Procedure;
  blue.hbrBackground = 0x900;
  blue.lpszClassName = u"Blue";
  ASSERT_NE(windows.RegisterWindowClass(blue), 0);
  windows.SetBrushColorLookup([](ObjectHandle brush) -> int64_t { return brush == 0x900 ? 0xFF0000 : -1; });

  const WindowHandle top = Top("top", RECT{100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // `upper` is created first, so it lies above `lower`, which paints later.
  Child("upper", top, RECT{10, 10, 110, 110}, WS_CHILD | WS_VISIBLE | WS_BORDER, 0, u"Blue");
  Child("lower", top, RECT{60, 60, 160, 160}, WS_CHILD | WS_VISIBLE, 0, u"Child");
  Idle();
  BackBuffer* buffer = windows.Buffer(top);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->width, 392);
  EXPECT_EQ(buffer->height, 269);
  EXPECT_EQ(Pixel(top, 300, 200), 0xFFFFFFu) << "the frame's own white";
  EXPECT_EQ(Pixel(top, 10, 10), 0x646464u) << "upper's border";
  EXPECT_EQ(Pixel(top, 30, 30), 0x0000FFu) << "upper's blue";
  EXPECT_EQ(Pixel(top, 80, 80), 0x0000FFu) << "the overlap belongs to the window above";
  EXPECT_EQ(Pixel(top, 130, 130), 0xF0F0F0u) << "lower's button face";

  const std::string path = ::testing::TempDir() + "/window-system-upper.png";
  ASSERT_TRUE(driver.SavePng(Named("upper"), path, true));
  std::ifstream file(path, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 100u);
  EXPECT_EQ(be32(20), 100u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace bh::platform::test
