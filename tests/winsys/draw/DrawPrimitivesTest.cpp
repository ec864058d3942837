// Pixel-exact checks of the drawing primitives on small DIB sections.
#include <cstring>

#include "tests/winsys/draw/DrawFixture.h"
#include "winsys/window/WindowConstants.h"

namespace bh::platform::test {
namespace {

// The bytes of a pixel as stored: blue, green, red, alpha.
std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

TEST_F(DrawFixture, FillsLandInTheRightRowForBothOrders) {
  struct Case {
    int32_t height;
    size_t row;  // where picture row 1 lies in memory
  };
  for (const Case c : {Case{-4, 1}, Case{4, 2}}) {
    SCOPED_TRACE(c.height);
    const ObjectHandle dc = Dib(4, c.height);
    const ObjectHandle brush = graphics.CreateSolidBrush(Rgb(0x12, 0x34, 0x56));
    std::memset(bits, 0xEE, 4 * 4 * 4);
    EXPECT_EQ(graphics.FillRect(dc, RECT{1, 1, 3, 2}, brush), 1);
    const uint8_t* row = bits + c.row * 16;
    EXPECT_EQ(Bytes(row, 16), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 0x56, 0x34, 0x12, 0, 0x56, 0x34, 0x12, 0,
                                                     0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(graphics.GetPixel(dc, 2, 1), Rgb(0x12, 0x34, 0x56));
    EXPECT_TRUE(graphics.SetPixelV(dc, 0, 3, Rgb(1, 2, 3)));
    const uint8_t* last = bits + (c.height < 0 ? 3 : 0) * 16;
    EXPECT_EQ(Bytes(last, 4), (std::vector<uint8_t>{3, 2, 1, 0}));
    graphics.DeleteObject(brush);
  }
}

TEST_F(DrawFixture, TwentyFourBitRowsArePaddedToFourBytes) {
  const ObjectHandle dc = Dib(3, -2, 24);
  std::memset(bits, 0xEE, 12 * 2);
  graphics.SetPixelV(dc, 2, 1, Rgb(0xAA, 0xBB, 0xCC));
  EXPECT_EQ(Bytes(bits + 12, 12),
            (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xCC, 0xBB, 0xAA, 0xEE, 0xEE, 0xEE}));
  BITMAPINFO bad;
  bad.bmiHeader.biWidth = 2;
  bad.bmiHeader.biHeight = 2;
  bad.bmiHeader.biBitCount = 8;
  EXPECT_EQ(graphics.CreateDIBSection(0, bad, DIB_RGB_COLORS, nullptr), 0u);
}

TEST_F(DrawFixture, ClipRectanglesAndSavedStates) {
  const ObjectHandle dc = Dib(6, -1);
  const ObjectHandle white = graphics.GetStockObject(WHITE_BRUSH);
  EXPECT_EQ(graphics.SaveDC(dc), 1);
  EXPECT_EQ(graphics.IntersectClipRect(dc, 1, 0, 5, 1), SIMPLEREGION);
  EXPECT_EQ(graphics.ExcludeClipRect(dc, 2, 0, 3, 1), COMPLEXREGION);
  graphics.SetTextColor(dc, Rgb(9, 9, 9));
  graphics.FillRect(dc, RECT{0, 0, 6, 1}, white);
  std::vector<uint32_t> row;
  for (int x = 0; x < 6; ++x) row.push_back(Pixel(bits, 6, x, 0));
  EXPECT_EQ(row, (std::vector<uint32_t>{0, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0}));
  RECT box;
  EXPECT_EQ(graphics.ClipBox(dc, box), COMPLEXREGION);
  EXPECT_EQ(box, (RECT{1, 0, 5, 1}));
  EXPECT_TRUE(graphics.RestoreDC(dc, -1));
  EXPECT_EQ(graphics.GetTextColor(dc), 0u);
  graphics.FillRect(dc, RECT{0, 0, 6, 1}, white);
  EXPECT_EQ(Pixel(bits, 6, 0, 0), 0xFFFFFFu);
  EXPECT_FALSE(graphics.RestoreDC(dc, 1));
  // A moved origin shifts drawing and clipping alike.
  graphics.SetViewportOrg(dc, 2, 0, nullptr);
  graphics.SetPixelV(dc, 0, 0, Rgb(0, 0, 1));
  EXPECT_EQ(Pixel(bits, 6, 2, 0), 0x000001u);
}

TEST_F(DrawFixture, RectangleFrameAndLines) {
  const ObjectHandle dc = Dib(5, -5);
  graphics.SelectObject(dc, graphics.GetStockObject(DC_PEN));
  graphics.SelectObject(dc, graphics.GetStockObject(DC_BRUSH));
  graphics.SetDCPenColor(dc, Rgb(0xFF, 0, 0));
  graphics.SetDCBrushColor(dc, Rgb(0, 0xFF, 0));
  EXPECT_TRUE(graphics.Rectangle(dc, 0, 0, 4, 4));
  EXPECT_EQ(Pixel(bits, 5, 0, 0), 0xFF0000u);
  EXPECT_EQ(Pixel(bits, 5, 3, 3), 0xFF0000u);
  EXPECT_EQ(Pixel(bits, 5, 1, 2), 0x00FF00u);
  EXPECT_EQ(Pixel(bits, 5, 4, 4), 0u);  // right and bottom are outside

  const ObjectHandle lines = Dib(5, -5);
  graphics.SelectObject(lines, graphics.GetStockObject(WHITE_PEN));
  graphics.MoveTo(lines, 0, 0, nullptr);
  graphics.LineTo(lines, 4, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Pixel(bits, 5, i, i), 0xFFFFFFu) << i;
  EXPECT_EQ(Pixel(bits, 5, 4, 4), 0u);  // the end point is left out
  const ObjectHandle frame = Dib(4, -4);
  EXPECT_EQ(graphics.FrameRect(frame, RECT{0, 0, 4, 4}, COLOR_BTNFACE + 1), 1);
  EXPECT_EQ(Pixel(bits, 4, 3, 0), 0xF0F0F0u);
  EXPECT_EQ(Pixel(bits, 4, 1, 1), 0u);
  EXPECT_EQ(graphics.FillRect(frame, RECT{0, 0, 1, 1}, graphics.GetStockObject(NULL_BRUSH)), 0);
}

TEST_F(DrawFixture, BlitsCopyAlphaAndHandleOverlap) {
  const ObjectHandle src = Dib(2, -1);
  uint8_t* srcBits = bits;
  const uint32_t pixels[2] = {0x80112233, 0x00445566};
  std::memcpy(srcBits, pixels, 8);
  const ObjectHandle dst = Dib(3, -1);
  EXPECT_TRUE(graphics.BitBlt(dst, 1, 0, 2, 1, src, 0, 0, SRCCOPY));
  EXPECT_EQ(Pixel(bits, 3, 1, 0), 0x80112233u);
  EXPECT_EQ(Pixel(bits, 3, 2, 0), 0x00445566u);
  // Scrolling within one bitmap reads the source before writing.
  EXPECT_TRUE(graphics.BitBlt(dst, 0, 0, 2, 1, dst, 1, 0, SRCCOPY));
  EXPECT_EQ(Pixel(bits, 3, 0, 0), 0x80112233u);
  EXPECT_EQ(Pixel(bits, 3, 1, 0), 0x00445566u);
  // From 24 bits the alpha byte is 0.
  const ObjectHandle rgb = Dib(1, -1, 24);
  bits[0] = 0x10;
  bits[1] = 0x20;
  bits[2] = 0x30;
  const ObjectHandle out = Dib(1, -1);
  std::memset(bits, 0xFF, 4);
  EXPECT_TRUE(graphics.BitBlt(out, 0, 0, 1, 1, rgb, 0, 0, SRCCOPY));
  EXPECT_EQ(Pixel(bits, 1, 0, 0), 0x00302010u);
}

TEST_F(DrawFixture, StretchAveragesUnderHalftoneAndPicksNearestOtherwise) {
  const ObjectHandle src = Dib(2, -2);
  const uint32_t pixels[4] = {0xFF000000, 0xFFFFFFFF, 0x00FFFFFF, 0x00000000};
  std::memcpy(bits, pixels, 16);
  const ObjectHandle dst = Dib(1, -1);
  uint8_t* dstBits = bits;
  graphics.SetStretchBltMode(dst, HALFTONE);
  EXPECT_TRUE(graphics.StretchBlt(dst, 0, 0, 1, 1, src, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(Pixel(dstBits, 1, 0, 0), 0x80808080u);  // 510/4 = 127.5 rounds up
  const ObjectHandle big = Dib(4, -2);
  graphics.SetStretchBltMode(big, COLORONCOLOR);
  EXPECT_TRUE(graphics.StretchBlt(big, 0, 0, 4, 2, src, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(Pixel(bits, 4, 1, 1), 0xFF000000u);
  EXPECT_EQ(Pixel(bits, 4, 2, 0), 0xFFFFFFFFu);
}

TEST_F(DrawFixture, AlphaBlendMatchesReferenceValues) {
  struct Case {
    const char* name;
    uint32_t dst;
    uint32_t src;
    uint8_t constant;
    uint8_t format;
    uint32_t expected;
  };
  // dst = src*c/255 + dst*(255 - srcA*c/255)/255 on all four bytes.
  const Case cases[] = {
      {"0x55 with per-pixel alpha over white", 0xFFFFFFFF, 0x80402010, 0x55, AC_SRC_ALPHA, 0xFFE9DFD9},
      {"opaque per-pixel alpha over nothing", 0x00000000, 0x80402010, 0xFF, AC_SRC_ALPHA, 0x80402010},
      {"transparent source leaves target", 0x12345678, 0x00000000, 0xFF, AC_SRC_ALPHA, 0x12345678},
      {"constant alpha only", 0xFF0000FF, 0x00FF0000, 0x55, 0, 0xFF5500AA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjectHandle src = Dib(1, -1);
    std::memcpy(bits, &c.src, 4);
    const ObjectHandle dst = Dib(1, -1);
    std::memcpy(bits, &c.dst, 4);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, c.constant, c.format};
    EXPECT_TRUE(graphics.AlphaBlend(dst, 0, 0, 1, 1, src, 0, 0, 1, 1, blend));
    EXPECT_EQ(Pixel(bits, 1, 0, 0), c.expected);
  }
  const ObjectHandle src = Dib(1, -1);
  const ObjectHandle dst = Dib(1, -1);
  EXPECT_FALSE(graphics.AlphaBlend(dst, 0, 0, 1, 1, src, 0, 0, 2, 1, BLENDFUNCTION{}));  // outside the source
}

TEST_F(DrawFixture, EdgesUseTheClassicColoursAndAdjust) {
  const ObjectHandle dc = Dib(6, -6);
  RECT r{0, 0, 6, 6};
  EXPECT_TRUE(graphics.DrawEdge(dc, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
  EXPECT_EQ(r, (RECT{2, 2, 4, 4}));
  EXPECT_EQ(Pixel(bits, 6, 0, 0), 0xA0A0A0u);  // outer top-left: shadow
  EXPECT_EQ(Pixel(bits, 6, 5, 5), 0xFFFFFFu);  // outer bottom-right: highlight
  EXPECT_EQ(Pixel(bits, 6, 0, 5), 0xFFFFFFu);  // the corners go to the bottom-right colour
  EXPECT_EQ(Pixel(bits, 6, 1, 1), 0x696969u);  // inner top-left: dark shadow
  EXPECT_EQ(Pixel(bits, 6, 4, 4), 0xE3E3E3u);  // inner bottom-right: light
  EXPECT_EQ(Pixel(bits, 6, 2, 2), 0u);
  RECT raised{0, 0, 6, 6};
  graphics.DrawEdge(dc, raised, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  EXPECT_EQ(raised, (RECT{0, 0, 6, 6}));
  EXPECT_EQ(Pixel(bits, 6, 0, 0), 0xE3E3E3u);
  EXPECT_EQ(Pixel(bits, 6, 1, 1), 0xFFFFFFu);
  EXPECT_EQ(Pixel(bits, 6, 4, 4), 0xA0A0A0u);
  EXPECT_EQ(Pixel(bits, 6, 3, 3), 0xF0F0F0u);
}

TEST_F(DrawFixture, FocusRectangleIsDottedAndUndoesItself) {
  const ObjectHandle dc = Dib(4, -3);
  std::memset(bits, 0, 4 * 3 * 4);
  EXPECT_TRUE(graphics.DrawFocusRect(dc, RECT{0, 0, 4, 3}));
  EXPECT_EQ(Pixel(bits, 4, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Pixel(bits, 4, 1, 0), 0u);
  EXPECT_EQ(Pixel(bits, 4, 2, 0), 0xFFFFFFu);
  EXPECT_EQ(Pixel(bits, 4, 1, 1), 0u);  // inside untouched
  EXPECT_EQ(Pixel(bits, 4, 3, 1), 0xFFFFFFu);
  graphics.DrawFocusRect(dc, RECT{0, 0, 4, 3});
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(bits, 4, x, y), 0u);
  }
}

TEST_F(DrawFixture, FrameControlMarks) {
  struct Case {
    uint32_t state;
    uint32_t centre;  // 13x13: the middle pixel
    uint32_t inside;  // a pixel inside the box away from the mark
  };
  const Case cases[] = {
      {DFCS_BUTTONCHECK, 0xFFFFFF, 0xFFFFFF},
      {DFCS_BUTTONCHECK | DFCS_CHECKED, 0x000000, 0xFFFFFF},
      {DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE, 0xA0A0A0, 0xF0F0F0},
      {DFCS_BUTTON3STATE | DFCS_CHECKED, 0xA0A0A0, 0xF0F0F0},
      {DFCS_BUTTONRADIO, 0xFFFFFF, 0xFFFFFF},
      {DFCS_BUTTONRADIO | DFCS_CHECKED, 0x000000, 0xFFFFFF},
      {DFCS_BUTTONRADIO | DFCS_PUSHED, 0xF0F0F0, 0xF0F0F0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const ObjectHandle dc = Dib(13, -13);
    RECT r{0, 0, 13, 13};
    EXPECT_TRUE(graphics.DrawFrameControl(dc, r, DFC_BUTTON, c.state));
    EXPECT_EQ(Pixel(bits, 13, 6, 6), c.centre);
    EXPECT_EQ(Pixel(bits, 13, 3, 9), c.inside);
  }
}

TEST_F(DrawFixture, StaleHandlesFailAndStockObjectsSurvive) {
  const ObjectHandle dc = Dib(2, -1);
  const ObjectHandle brush = graphics.CreateSolidBrush(Rgb(1, 2, 3));
  EXPECT_TRUE(graphics.DeleteObject(brush));
  EXPECT_EQ(graphics.FillRect(dc, RECT{0, 0, 1, 1}, brush), 0);
  EXPECT_FALSE(graphics.DeleteObject(brush));
  const ObjectHandle white = graphics.GetStockObject(WHITE_BRUSH);
  EXPECT_TRUE(graphics.DeleteObject(white));
  EXPECT_EQ(graphics.FillRect(dc, RECT{0, 0, 1, 1}, white), 1);
  EXPECT_EQ(graphics.GetSysColorBrush(COLOR_HIGHLIGHT), graphics.GetSysColorBrush(COLOR_HIGHLIGHT));
  EXPECT_EQ(graphics.BrushColor(graphics.GetSysColorBrush(COLOR_HIGHLIGHT)), int64_t(Rgb(0, 0x78, 0xD7)));
  EXPECT_EQ(graphics.DeviceCaps(dc, BITSPIXEL), 32);
  EXPECT_EQ(graphics.DeviceCaps(dc, LOGPIXELSY), 96);
  graphics.SetLogPixels(120);
  EXPECT_EQ(graphics.DeviceCaps(dc, LOGPIXELSY), 120);
  EXPECT_TRUE(graphics.DeleteDC(dc));
  EXPECT_FALSE(graphics.DeleteDC(dc));
  EXPECT_EQ(graphics.SelectObject(dc, white), 0u);
}

// --- Icons ---

// An icon resource: 40-byte header with twice the height, 32-bit rows
// bottom up, then an optional 1-bit AND mask.
std::vector<uint8_t> IconResource(int32_t w, int32_t h, const std::vector<uint32_t>& topDown,
                                  const std::vector<uint8_t>& maskTopDown) {
  std::vector<uint8_t> out(40, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
  put(0, 40);
  put(4, uint32_t(w));
  put(8, uint32_t(h * 2));
  out[12] = 1;
  out[14] = 32;
  for (int32_t y = h - 1; y >= 0; --y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = topDown[size_t(y * w + x)];
      out.insert(out.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
    }
  }
  if (!maskTopDown.empty()) {
    for (int32_t y = h - 1; y >= 0; --y) {
      uint8_t row[4] = {};
      for (int32_t x = 0; x < w; ++x) {
        if (maskTopDown[size_t(y * w + x)]) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
      out.insert(out.end(), row, row + 4);
    }
  }
  return out;
}

TEST_F(DrawFixture, IconsBlendWithAlphaOrUseTheirMask) {
  // Straight alpha: half-transparent red over the top row, clear below.
  const std::vector<uint8_t> alpha = IconResource(2, 2, {0x80FF0000, 0xFF0000FF, 0, 0}, {});
  const ObjectHandle alphaIcon = graphics.CreateIconFromResource(alpha.data(), alpha.size(), true, 0x30000, 0, 0, 0);
  ASSERT_NE(alphaIcon, 0u);
  const ObjectHandle dc = Dib(2, -2);
  std::memset(bits, 0xFF, 16);
  EXPECT_TRUE(graphics.DrawIconEx(dc, 0, 0, alphaIcon, 0, 0, 0, 0, DI_NORMAL));
  EXPECT_EQ(Pixel(bits, 2, 0, 0), 0xFFFF7F7Fu);
  EXPECT_EQ(Pixel(bits, 2, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(Pixel(bits, 2, 0, 1), 0xFFFFFFFFu);

  // No alpha: AND mask (1 keeps the target), then XOR colour, alpha 0.
  const std::vector<uint8_t> masked = IconResource(2, 1, {0x00000000, 0x00102030}, {1, 0});
  const ObjectHandle maskIcon = graphics.CreateIconFromResource(masked.data(), masked.size(), true, 0x30000, 0, 0, 0);
  ASSERT_NE(maskIcon, 0u);
  const ObjectHandle target = Dib(2, -1);
  std::memset(bits, 0x77, 8);
  EXPECT_TRUE(graphics.DrawIconEx(target, 0, 0, maskIcon, 0, 0, 0, 0, DI_NORMAL));
  EXPECT_EQ(Pixel(bits, 2, 0, 0), 0x00777777u);
  EXPECT_EQ(Pixel(bits, 2, 1, 0), 0x00102030u);

  EXPECT_EQ(graphics.CreateIconFromResource(alpha.data(), 50, true, 0x30000, 0, 0, 0), 0u);  // cut short
  const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(graphics.CreateIconFromResource(png, 8, true, 0x30000, 0, 0, 0), 0u);  // no decoder registered
  EXPECT_TRUE(graphics.DestroyIcon(alphaIcon));
  EXPECT_FALSE(graphics.DrawIconEx(dc, 0, 0, alphaIcon, 0, 0, 0, 0, DI_NORMAL));
}

// Greying out an icon reads back the alphas the drawing leaves on a canvas
// filled with 0x01 bytes: an alpha icon leaves alpha 1 where it is clear, a
// mask icon leaves alpha 0 everywhere and colour (1, 1, 1) where clear.
TEST_F(DrawFixture, DisabledIconCanvasAlphas) {
  const std::vector<uint8_t> alpha = IconResource(2, 1, {0xFF00FF00, 0x00000000}, {});
  const std::vector<uint8_t> masked = IconResource(2, 1, {0x00000000, 0x0000FF00}, {1, 0});
  struct Case {
    const std::vector<uint8_t>* icon;
    uint32_t left;
    uint32_t right;
  };
  for (const Case& c : {Case{&alpha, 0xFF00FF00, 0x01010101}, Case{&masked, 0x00010101, 0x0000FF00}}) {
    const ObjectHandle icon = graphics.CreateIconFromResource(c.icon->data(), c.icon->size(), true, 0x30000, 0, 0, 0);
    const ObjectHandle canvas = Dib(2, -1);
    std::memset(bits, 0x01, 8);
    graphics.DrawIconEx(canvas, 0, 0, icon, 2, 1, 0, 0, DI_NORMAL);
    EXPECT_EQ(Pixel(bits, 2, 0, 0), c.left);
    EXPECT_EQ(Pixel(bits, 2, 1, 0), c.right);
  }
}

TEST_F(DrawFixture, ImageListsAppendReplaceAndDrawWithAlpha) {
  const ObjectHandle list = graphics.ImageListCreate(2, 1, ILC_COLOR32 | ILC_MASK, 4, 4);
  const std::vector<uint8_t> red = IconResource(2, 1, {0xFFFF0000, 0x00000000}, {});
  const std::vector<uint8_t> blue = IconResource(2, 1, {0x800000FF, 0x800000FF}, {});
  const ObjectHandle redIcon = graphics.CreateIconFromResource(red.data(), red.size(), true, 0x30000, 0, 0, 0);
  const ObjectHandle blueIcon = graphics.CreateIconFromResource(blue.data(), blue.size(), true, 0x30000, 0, 0, 0);
  EXPECT_EQ(graphics.ImageListReplaceIcon(list, -1, redIcon), 0);
  EXPECT_EQ(graphics.ImageListReplaceIcon(list, -1, redIcon), 1);
  EXPECT_EQ(graphics.ImageListReplaceIcon(list, 1, blueIcon), 1);
  EXPECT_EQ(graphics.ImageListReplaceIcon(list, 5, blueIcon), -1);
  EXPECT_EQ(graphics.ImageListCount(list), 2);
  graphics.DestroyIcon(redIcon);  // the list keeps its own copy
  const ObjectHandle dc = Dib(2, -1);
  EXPECT_TRUE(graphics.ImageListDraw(list, 0, dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(Pixel(bits, 2, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(bits, 2, 1, 0), 0u);
  graphics.ImageListSetBkColor(list, Rgb(0, 0xFF, 0));
  EXPECT_TRUE(graphics.ImageListDraw(list, 1, dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(Pixel(bits, 2, 1, 0), 0x80007F80u);  // green with alpha 0 under half blue
  EXPECT_FALSE(graphics.ImageListDraw(list, 2, dc, 0, 0, ILD_NORMAL));
  EXPECT_TRUE(graphics.ImageListDestroy(list));
  EXPECT_EQ(graphics.ImageListCount(list), 0);
}

}  // namespace
}  // namespace bh::platform::test
