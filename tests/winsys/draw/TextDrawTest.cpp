// Fonts, metrics, DrawText layout and drawing, and shaping of bidi text,
// all with the DejaVu fonts pinned.
#include <cstring>

#include "tests/winsys/draw/DrawFixture.h"
#include "winsys/window/WindowConstants.h"

namespace bh::platform::test {
namespace {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST_F(DrawFixture, MetricsFollowTheFontTables) {
  struct Case {
    int32_t height;
    int32_t tmHeight;
    int32_t ascent;
    int32_t descent;
  };
  // 9 points at 96 and 120 dots per inch, and a positive cell height.
  const Case cases[] = {
      {-MulDiv(9, 96, 72), 14, 11, 3},
      {-MulDiv(9, 120, 72), 18, 14, 4},
      {14, 14, 11, 3},
  };
  const ObjectHandle dc = Dib(1, -1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    graphics.SelectObject(dc, Font(c.height));
    TEXTMETRICW tm;
    ASSERT_TRUE(graphics.GetTextMetrics(dc, tm));
    EXPECT_EQ(tm.tmHeight, c.tmHeight);
    EXPECT_EQ(tm.tmAscent, c.ascent);
    EXPECT_EQ(tm.tmDescent, c.descent);
    EXPECT_EQ(tm.tmExternalLeading, 0);
  }
  graphics.SelectObject(dc, graphics.GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW tm;
  graphics.GetTextMetrics(dc, tm);
  EXPECT_EQ(tm.tmHeight, 14);
  EXPECT_EQ(tm.tmAveCharWidth, 6);
  EXPECT_EQ(MulDiv(7, 3, 2), 11);
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST_F(DrawFixture, FaceChoiceAndTheFontRecordAsCreated) {
  struct Case {
    std::u16string asked;
    uint8_t pitch;
    std::u16string used;
  };
  const Case cases[] = {
      {u"Courier New", 0, u"DejaVu Sans Mono"},  {u"Lucida Console", 0, u"DejaVu Sans Mono"},
      {u"Times New Roman", 0, u"DejaVu Serif"}, {u"Segoe UI", 0, u"DejaVu Sans"},
      {u"No Such Face", FIXED_PITCH, u"DejaVu Sans Mono"}, {u"dejavu serif", 0, u"DejaVu Serif"},
  };
  const ObjectHandle dc = Dib(1, -1);
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.asked));
    LOGFONTW lf;
    lf.lfHeight = -12;
    lf.lfPitchAndFamily = c.pitch;
    std::copy(c.asked.begin(), c.asked.end(), lf.lfFaceName);
    const ObjectHandle font = graphics.CreateFontIndirect(lf);
    graphics.SelectObject(dc, font);
    EXPECT_EQ(graphics.ContextFont(dc)->FamilyName(), c.used);
    LOGFONTW back;
    EXPECT_EQ(graphics.GetObject(font, sizeof back, &back), int(sizeof back));
    EXPECT_EQ(std::u16string(back.lfFaceName), c.asked);
  }
  LOGFONTW gui;
  graphics.GetObject(graphics.GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
  EXPECT_EQ(gui.lfHeight, -12);
  EXPECT_EQ(std::u16string(gui.lfFaceName), u"DejaVu Sans");
  std::vector<std::u16string> families;
  graphics.EnumFontFamilies([&](const LOGFONTW& lf, const TEXTMETRICW&, uint32_t) {
    families.push_back(lf.lfFaceName);
    return 1;
  });
  EXPECT_NE(std::find(families.begin(), families.end(), u"DejaVu Sans Mono"), families.end());
}

TEST_F(DrawFixture, VisualOrderReversesOddLevels) {
  struct Case {
    std::vector<uint8_t> levels;
    std::vector<size_t> visual;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 1, 2}},
      {{1, 1, 1}, {2, 1, 0}},
      {{0, 1, 1, 0}, {0, 2, 1, 3}},
      {{0, 1, 2, 2, 1}, {0, 4, 2, 3, 1}},  // numbers inside right-to-left text keep their order
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(bh::platform::Font::VisualOrder(c.levels), c.visual);
}

TEST_F(DrawFixture, FontsWithTheSameRecordShareOneRealisation) {
  const ObjectHandle a = Dib(1, -1);
  const ObjectHandle b = Dib(1, -1);
  graphics.SelectObject(a, Font(-13));
  graphics.SelectObject(b, Font(-13));
  EXPECT_EQ(graphics.ContextFont(a), graphics.ContextFont(b));
  LOGFONTW icon;
  ASSERT_TRUE(graphics.SystemParameter(SPI_GETICONTITLELOGFONT, sizeof icon, &icon));
  EXPECT_EQ(icon.lfHeight, -12);
  EXPECT_EQ(std::u16string(icon.lfFaceName), u"DejaVu Sans");
}

// The tables a font-link lookup reads: each family links to the others by
// file name, and the installed-font table names each file's family.
TEST_F(DrawFixture, FontFilesAndLinksNameTheInstalledFamilies) {
  const std::vector<InstalledFontFile> files = InstalledFontFiles();
  auto named = [&](const std::u16string& file) {
    for (const InstalledFontFile& f : files) {
      if (f.file == file) return Narrow(f.displayName);
    }
    return std::string();
  };
  EXPECT_EQ(named(u"DejaVuSans.ttf"), "DejaVu Sans (TrueType)");
  EXPECT_EQ(named(u"DejaVuSansMono-Bold.ttf"), "DejaVu Sans Mono Bold (TrueType)");
  const std::vector<std::u16string> links = LinkedFontFiles(u"dejavu sans");
  EXPECT_NE(std::find(links.begin(), links.end(), u"DejaVuSansMono.ttf"), links.end());
  EXPECT_NE(std::find(links.begin(), links.end(), u"DejaVuSerif.ttf"), links.end());
  EXPECT_EQ(std::find(links.begin(), links.end(), u"DejaVuSans.ttf"), links.end());
  EXPECT_TRUE(LinkedFontFiles(u"Tahoma").empty());
}

// A deleted font stays usable in the context it is selected into.
TEST_F(DrawFixture, DeletedFontKeepsDrawingWhereSelected) {
  const ObjectHandle dc = Dib(40, -20);
  const ObjectHandle font = Font(-12);
  graphics.SelectObject(dc, font);
  EXPECT_TRUE(graphics.DeleteObject(font));
  RECT r{0, 0, 40, 20};
  EXPECT_EQ(graphics.DrawText(dc, u"ab", r, DT_SINGLELINE), 14);
  LOGFONTW lf;
  EXPECT_EQ(graphics.GetObject(font, sizeof lf, &lf), 0);
}

TEST_F(DrawFixture, DrawTextMeasuresWithCalcRect) {
  const std::u16string sample = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const ObjectHandle dc = Dib(1, -1);
  graphics.SelectObject(dc, graphics.GetStockObject(DEFAULT_GUI_FONT));
  auto measure = [&](std::u16string_view text, uint32_t format, int32_t width = 200) {
    RECT r{10, 20, 10 + width, 120};
    const int height = graphics.DrawText(dc, text, r, format | DT_CALCRECT);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(height, r.bottom - r.top);
    return SIZE{r.right - r.left, height};
  };
  auto width = [&](std::u16string_view text) { return measure(text, DT_SINGLELINE | DT_NOPREFIX, 1000).cx; };
  const uint32_t line = DT_SINGLELINE | DT_NOPREFIX;
  EXPECT_EQ(measure(sample, line, 1000).cx, 465);
  EXPECT_EQ(measure(sample, line).cy, 14);
  EXPECT_EQ(width(u"Save the settings"), 105);
  // Prefixes: "&&" shows one ampersand, "&x" shows x.
  EXPECT_EQ(measure(u"&&a", DT_SINGLELINE).cx, width(u"&a"));
  EXPECT_EQ(measure(u"&Save", DT_SINGLELINE).cx, width(u"Save"));
  EXPECT_EQ(measure(u"&&a", line).cx, width(u"&&a"));
  // Kerning and ligatures stay off: pairs measure as their parts.
  EXPECT_EQ(width(u"AV"), width(u"A") + width(u"V"));
  EXPECT_EQ(width(u"ffi"), 3 * width(u"f") + width(u"i") - width(u"f"));
  // Tabs stop every eight average character widths.
  EXPECT_EQ(measure(u"x\ty", line | DT_EXPANDTABS).cx, 48 + width(u"y"));
  EXPECT_EQ(measure(u"\t\ty", line | DT_EXPANDTABS).cx, 96 + width(u"y"));
  // Lines, empty text and external leading.
  EXPECT_EQ(measure(u"one\r\ntwo\nthree", DT_NOPREFIX).cy, 42);
  EXPECT_EQ(measure(u"", DT_NOPREFIX).cy, 14);
  EXPECT_EQ(measure(u"", DT_NOPREFIX).cx, 0);
  EXPECT_EQ(measure(u"one\ntwo", line).cy, 14);
  EXPECT_EQ(measure(u"a", line | DT_EXTERNALLEADING).cy, 14);
  // Word breaks: at spaces, and inside a word too long for the line.
  const SIZE wrapped = measure(u"Save the settings", DT_WORDBREAK | DT_NOPREFIX, 60);
  EXPECT_EQ(wrapped.cy, 28);
  EXPECT_EQ(wrapped.cx, width(u"Save the"));
  const SIZE broken = measure(u"abcdefghijklmnop", DT_WORDBREAK | DT_NOPREFIX, 30);
  EXPECT_EQ(broken.cy % 14, 0);
  EXPECT_GE(broken.cy, 14 * (width(u"abcdefghijklmnop") / 30));
  EXPECT_LE(broken.cx, 30);
  // A combining mark stays with its letter when a word is broken.
  EXPECT_EQ(measure(u"e\u0301e\u0301e\u0301", DT_WORDBREAK | DT_NOPREFIX, 1).cy, 42);
  // Ellipses fit the rectangle; the path form keeps the file name.
  const SIZE end = measure(u"Save the settings", line | DT_END_ELLIPSIS, 60);
  EXPECT_LE(end.cx, 60);
  EXPECT_GE(end.cx, 60 - width(u"W"));
  EXPECT_EQ(measure(u"Save", line | DT_END_ELLIPSIS, 60).cx, width(u"Save"));
  for (const char16_t* path : {u"C:\\Program Files\\Site\\index.html", u"/var/www/site/index.html"}) {
    const SIZE p = measure(path, line | DT_PATH_ELLIPSIS, 100);
    EXPECT_LE(p.cx, 100);
    EXPECT_GE(p.cx, width(u".../index.html"));
  }
}

// Counts pixels that are no longer the background.
int Inked(const uint8_t* bits, int32_t width, const RECT& area) {
  int n = 0;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    for (int32_t x = area.left; x < area.right; ++x) {
      const uint8_t* p = bits + (size_t(y) * size_t(width) + size_t(x)) * 4;
      if (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF) ++n;
    }
  }
  return n;
}

TEST_F(DrawFixture, DrawTextInksInsideItsRectangle) {
  const int32_t w = 120;
  const int32_t h = 40;
  const ObjectHandle dc = Dib(w, -h);
  graphics.SetBkMode(dc, TRANSPARENT);
  auto clear = [&] { std::memset(bits, 0xFF, size_t(w) * size_t(h) * 4); };
  clear();
  RECT r{0, 0, 30, 14};
  graphics.DrawText(dc, u"Save the settings", r, DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(Inked(bits, w, RECT{0, 0, 30, 14}), 20);
  EXPECT_EQ(Inked(bits, w, RECT{30, 0, w, h}), 0);  // clipped to the rectangle
  clear();
  RECT calc{0, 0, 100, 40};
  graphics.DrawText(dc, u"Save", calc, DT_CALCRECT);
  EXPECT_EQ(Inked(bits, w, RECT{0, 0, w, h}), 0);  // measuring draws nothing
  // Centred both ways: the ink sits in the middle rows and columns.
  clear();
  RECT box{0, 0, w, h};
  graphics.DrawText(dc, u"ab", box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  EXPECT_EQ(Inked(bits, w, RECT{0, 0, w, 13}), 0);
  EXPECT_EQ(Inked(bits, w, RECT{0, 27, w, h}), 0);
  EXPECT_EQ(Inked(bits, w, RECT{0, 0, 50, h}), 0);
  EXPECT_GT(Inked(bits, w, RECT{50, 13, 70, 27}), 10);
  // The prefixed letter is underlined: one full row below the baseline.
  clear();
  RECT plain{0, 0, w, 14};
  graphics.DrawText(dc, u"&Save", plain, DT_SINGLELINE);
  const int underlineRow = 11 + 1;
  int run = 0;
  for (int32_t x = 0; x < 8; ++x) run += bits[(size_t(underlineRow) * w + size_t(x)) * 4] == 0 ? 1 : 0;
  EXPECT_GE(run, 6);
  EXPECT_EQ(Inked(bits, w, RECT{12, underlineRow, w, underlineRow + 1}), 0);
  // Opaque mode fills the text's background with the background colour;
  // text and background colours write alpha 0.
  clear();
  graphics.SetBkMode(dc, OPAQUE);
  graphics.SetBkColor(dc, Rgb(0, 0, 0xFF));
  graphics.SetTextColor(dc, Rgb(0xFF, 0, 0));
  RECT opaque{0, 0, w, h};
  graphics.DrawText(dc, u"x", opaque, DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(Pixel(bits, w, 0, 0), 0x000000FFu);
  EXPECT_EQ(Pixel(bits, w, 0, 20), 0xFFFFFFFFu);
}

TEST_F(DrawFixture, DisabledTextIsEmbossed) {
  const int32_t w = 40;
  const ObjectHandle dc = Dib(w, -16);
  std::memset(bits, 0xFF, size_t(w) * 16 * 4);
  const std::u16string text = u"I";
  EXPECT_TRUE(graphics.DrawState(dc, 0, intptr_t(text.c_str()), 0, 2, 0, 0, 0, DST_TEXT | DSS_DISABLED));
  // Ink only in the shadow colour (or lighter, at the glyph's edges).
  int inked = 0;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = Pixel(bits, w, x, y);
      if ((p & 0xFFFFFF) == 0xFFFFFF) continue;
      ++inked;
      EXPECT_GE(p & 0xFF, 0xA0u);
    }
  }
  EXPECT_GT(inked, 3);
  EXPECT_EQ(graphics.GetTextColor(dc), 0u);  // the context's colours are left alone
}

TEST_F(DrawFixture, ShapingOrdersBidiRunsAndReportsMissingScripts) {
  const ObjectHandle dc = Dib(1, -1);
  graphics.SelectObject(dc, graphics.GetStockObject(DEFAULT_GUI_FONT));
  const std::shared_ptr<bh::platform::Font> font = graphics.ContextFont(dc);
  auto visualClusters = [&](std::u16string_view text) {
    std::vector<uint32_t> out;
    for (const ShapedGlyph& g : font->Shape(text).glyphs) out.push_back(g.cluster);
    return out;
  };
  // Hebrew inside Latin: the Hebrew letters come out reversed in place.
  EXPECT_EQ(visualClusters(u"abc \u05D0\u05D1\u05D2 def"),
            (std::vector<uint32_t>{0, 1, 2, 3, 6, 5, 4, 7, 8, 9, 10}));
  // Arabic: one run at level 1, drawn from its last character to its first,
  // with joined forms that the font has.
  const std::u16string arabic = u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629";
  const std::vector<ScriptRun> runs = bh::platform::Font::Itemize(arabic);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].level, 1);
  EXPECT_EQ(runs[0].script, uint32_t('A') << 24 | uint32_t('r') << 16 | uint32_t('a') << 8 | uint32_t('b'));
  ShapeStatus status = ShapeStatus::OutOfMemory;
  const ShapedText shaped = font->ShapeRun(arabic, runs[0], &status);
  EXPECT_EQ(status, ShapeStatus::Ok);
  ASSERT_EQ(shaped.glyphs.size(), 7u);
  EXPECT_EQ(shaped.glyphs.front().cluster, 6u);
  EXPECT_EQ(shaped.glyphs.back().cluster, 0u);
  for (const ShapedGlyph& g : shaped.glyphs) EXPECT_NE(g.glyph, 0u);
  // Glyphs drawn from the shaping result land where DrawText puts them.
  const ObjectHandle a = Dib(60, -16);
  uint8_t* viaGlyphs = bits;
  std::memset(viaGlyphs, 0xFF, 60 * 16 * 4);
  const ObjectHandle b = Dib(60, -16);
  std::memset(bits, 0xFF, 60 * 16 * 4);
  for (const ObjectHandle each : {a, b}) {
    graphics.SelectObject(each, graphics.GetStockObject(DEFAULT_GUI_FONT));
    graphics.SetBkMode(each, TRANSPARENT);
  }
  EXPECT_TRUE(graphics.DrawGlyphs(a, 2, 11, font->Shape(arabic)));
  RECT r{2, 0, 60, 16};
  graphics.DrawText(b, arabic, r, DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(std::memcmp(viaGlyphs, bits, 60 * 16 * 4), 0);
  // Ink widths: a letter's ink lies within its advance, a space has none.
  const ShapedText letters = font->Shape(u"l ");
  const AbcWidths l = font->Abc(letters.glyphs[0]);
  EXPECT_GT(l.b, 0);
  EXPECT_EQ(l.a + l.b + l.c, letters.glyphs[0].advance);
  const AbcWidths space = font->Abc(letters.glyphs[1]);
  EXPECT_EQ(space.b, 0);
  EXPECT_EQ(space.c, letters.glyphs[1].advance);
  // A mark after its base letter shares the base's cluster.
  for (const ShapedGlyph& g : font->Shape(u"e\u0301").glyphs) EXPECT_EQ(g.cluster, 0u);
  // Chinese: the font has none of it; the glyphs are 0.
  const std::u16string chinese = u"\u4E2D\u6587";
  const std::vector<ScriptRun> han = bh::platform::Font::Itemize(chinese);
  ASSERT_EQ(han.size(), 1u);
  const ShapedText missingGlyphs = font->ShapeRun(chinese, han[0], &status);
  EXPECT_EQ(status, ShapeStatus::ScriptNotInFont);
  EXPECT_EQ(missingGlyphs.glyphs.size(), 2u);
  for (const ShapedGlyph& g : missingGlyphs.glyphs) EXPECT_EQ(g.glyph, 0u);
  // Digits and punctuation alone are not an unknown script.
  EXPECT_NE(bh::platform::Font::Itemize(u"12:30")[0].script, 0u);
  EXPECT_EQ(bh::platform::Font::Itemize(u"\uE000")[0].script, 0u);
}

}  // namespace
}  // namespace bh::platform::test
