// Fonts of contexts, text measuring and DrawText's layout: lines, word
// breaks, prefixes, tabs and ellipses; and DrawState.
#include <algorithm>
#include <utility>

#include "winsys/draw/GraphicsData.h"
#include "winsys/window/WindowConstants.h"
#include "winsys/window/WindowSystem.h"

namespace bh::platform {

namespace {

// A line of text with the index of its underlined character (-1: none).
struct Line {
  std::u16string text;
  int underline = -1;
};

// "&&" shows one "&"; "&x" shows x underlined (the last such x counts).
Line StripPrefix(std::u16string_view s, bool underline) {
  Line out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&') {
      if (i + 1 >= s.size()) break;
      ++i;
      if (s[i] != u'&' && underline) out.underline = int(out.text.size());
    }
    out.text.push_back(s[i]);
  }
  return out;
}

int32_t Measure(const Font& font, std::u16string_view s, int32_t tabWidth) {
  if (tabWidth <= 0) return font.Shape(s).width;
  int32_t x = 0;
  size_t start = 0;
  for (;;) {
    const size_t tab = s.find(u'\t', start);
    x += font.Shape(s.substr(start, tab == std::u16string_view::npos ? std::u16string_view::npos : tab - start)).width;
    if (tab == std::u16string_view::npos) break;
    x = (x / tabWidth + 1) * tabWidth;
    start = tab + 1;
  }
  return x;
}

Line Slice(const Line& line, size_t start, size_t end) {
  Line out;
  out.text = line.text.substr(start, end - start);
  if (line.underline >= int(start) && line.underline < int(end)) out.underline = line.underline - int(start);
  return out;
}

// The longest run of whole characters from `start` that fits, at least one.
size_t FittingEnd(const Font& font, const std::u16string& text, size_t start, size_t end, int32_t width,
                  int32_t tabWidth) {
  const std::vector<uint32_t> stops = CharacterStops(std::u16string_view(text).substr(start, end - start));
  size_t best = stops.size() > 1 ? start + stops[1] : end;
  for (size_t i = 2; i < stops.size(); ++i) {
    if (Measure(font, std::u16string_view(text).substr(start, stops[i]), tabWidth) > width) break;
    best = start + stops[i];
  }
  return best;
}

// Greedy wrapping at spaces; a word wider than the line breaks after its
// last character that fits.
std::vector<Line> Wrap(const Font& font, const Line& line, int32_t width, int32_t tabWidth) {
  std::vector<Line> out;
  const std::u16string& t = line.text;
  size_t lineStart = 0;
  while (lineStart < t.size()) {
    size_t end = lineStart;  // end of the text kept on this line
    size_t next = lineStart;
    while (next < t.size()) {
      size_t wordEnd = next;
      while (wordEnd < t.size() && t[wordEnd] == u' ') ++wordEnd;
      while (wordEnd < t.size() && t[wordEnd] != u' ') ++wordEnd;
      if (Measure(font, std::u16string_view(t).substr(lineStart, wordEnd - lineStart), tabWidth) > width) break;
      end = next = wordEnd;
    }
    if (end == lineStart) {
      // Not even the first word fits: break it.
      size_t wordEnd = lineStart;
      while (wordEnd < t.size() && t[wordEnd] == u' ') ++wordEnd;
      while (wordEnd < t.size() && t[wordEnd] != u' ') ++wordEnd;
      end = FittingEnd(font, t, lineStart, wordEnd, width, tabWidth);
    }
    out.push_back(Slice(line, lineStart, end));
    lineStart = end;
    while (lineStart < t.size() && t[lineStart] == u' ') ++lineStart;
  }
  if (out.empty()) out.push_back(Line{});
  return out;
}

Line EndEllipsis(const Font& font, const Line& line, int32_t width, int32_t tabWidth) {
  if (Measure(font, line.text, tabWidth) <= width) return line;
  const std::vector<uint32_t> stops = CharacterStops(line.text);
  Line out{u"...", -1};
  for (uint32_t stop : stops) {
    std::u16string candidate = line.text.substr(0, stop) + u"...";
    if (Measure(font, candidate, tabWidth) > width) break;
    out.text = std::move(candidate);
    out.underline = line.underline < int(stop) ? line.underline : -1;
  }
  return out;
}

// Keeps what follows the last "\" or "/" and shortens what comes before.
Line PathEllipsis(const Font& font, const Line& line, int32_t width, int32_t tabWidth) {
  if (Measure(font, line.text, tabWidth) <= width) return line;
  const size_t separator = line.text.find_last_of(u"\\/");
  if (separator == std::u16string::npos) return EndEllipsis(font, line, width, tabWidth);
  const std::u16string tail = line.text.substr(separator);
  const std::vector<uint32_t> stops = CharacterStops(std::u16string_view(line.text).substr(0, separator));
  Line out;
  bool found = false;
  for (uint32_t stop : stops) {
    std::u16string candidate = line.text.substr(0, stop) + u"..." + tail;
    if (Measure(font, candidate, tabWidth) > width) break;
    out.text = std::move(candidate);
    out.underline = line.underline < int(stop) ? line.underline : -1;
    found = true;
  }
  if (!found) return EndEllipsis(font, Line{u"..." + tail, -1}, width, tabWidth);
  return out;
}

}  // namespace

LOGFONTW Graphics::DefaultGuiLogFont() {
  LOGFONTW lf;
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  const std::u16string_view face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  return lf;
}

ObjectHandle Graphics::CreateFontIndirect(const LOGFONTW& logFont) {
  auto font = std::make_shared<FontObject>();
  font->logFont = logFont;
  font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
  return Add(font);
}

std::shared_ptr<Font> Graphics::ContextFont(ObjectHandle dc) const {
  const Context* c = FindDc(dc);
  if (!c) return nullptr;
  const auto* f = static_cast<const FontObject*>(c->state.fontData.get());
  if (!f) return nullptr;
  if (!f->realised) {
    const std::string key(reinterpret_cast<const char*>(&f->logFont), sizeof(LOGFONTW));
    std::weak_ptr<Font>& shared = realised_[key];
    f->realised = shared.lock();
    if (!f->realised) {
      f->realised = Font::Create(f->logFont);
      shared = f->realised;
    }
  }
  return f->realised;
}

int Graphics::EnumFontFamilies(
    const std::function<int(const LOGFONTW&, const TEXTMETRICW&, uint32_t type)>& callback) {
  int result = 1;
  for (const FontFamily& family : InstalledFontFamilies()) {
    LOGFONTW lf;
    lf.lfHeight = -12;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = family.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH;
    const size_t n = std::min(family.name.size(), size_t(LF_FACESIZE - 1));
    std::copy_n(family.name.begin(), n, lf.lfFaceName);
    TEXTMETRICW tm;
    tm.tmPitchAndFamily = uint8_t(TMPF_TRUETYPE | TMPF_VECTOR | (family.fixedPitch ? 0 : TMPF_FIXED_PITCH));
    result = callback(lf, tm, TRUETYPE_FONTTYPE);
    if (result == 0) break;
  }
  return result;
}

bool Graphics::SystemParameter(uint32_t action, uint32_t uiParam, void* out) const {
  if (action == SPI_GETICONTITLELOGFONT) {
    if (!out) return false;
    *static_cast<LOGFONTW*>(out) = DefaultGuiLogFont();
    return true;
  }
  return windows_ && windows_->SystemParameter(action, uiParam, out);
}

bool Graphics::GetTextMetrics(ObjectHandle dc, TEXTMETRICW& out) const {
  const std::shared_ptr<Font> font = ContextFont(dc);
  if (!font) return false;
  out = font->Metrics();
  return true;
}

bool Graphics::GetTextExtentPoint(ObjectHandle dc, std::u16string_view text, SIZE& out) const {
  const std::shared_ptr<Font> font = ContextFont(dc);
  if (!font) return false;
  out = SIZE{font->Shape(text).width, font->Metrics().tmHeight};
  return true;
}

void Graphics::DrawShaped(Context& dc, const Font& font, const ShapedText& shaped, int32_t x, int32_t baseline,
                          COLORREF color) {
  Surface s;
  if (!SurfaceOf(dc, s)) return;
  const POINT o = dc.Origin();
  const std::vector<RECT> clip = ClipOf(dc, s);
  const uint32_t r = RedOf(color);
  const uint32_t g = GreenOf(color);
  const uint32_t b = BlueOf(color);
  for (const ShapedGlyph& glyph : shaped.glyphs) {
    const GlyphImage& image = font.Glyph(glyph.glyph);
    if (image.coverage.empty()) continue;
    const int32_t gx = x + glyph.x + glyph.offsetX + image.left + o.x;
    const int32_t gy = baseline + glyph.offsetY - image.top + o.y;
    const RECT box{gx, gy, gx + image.width, gy + image.height};
    for (const RECT& c : clip) {
      const RECT area = Intersect(box, c);
      for (int32_t py = area.top; py < area.bottom; ++py) {
        for (int32_t px = area.left; px < area.right; ++px) {
          const uint32_t a = image.coverage[size_t(py - gy) * size_t(image.width) + size_t(px - gx)];
          if (a == 0) continue;
          const uint32_t d = s.Get(px, py);
          const uint32_t nr = Mul255(r, a) + Mul255((d >> 16) & 0xFF, 255 - a);
          const uint32_t ng = Mul255(g, a) + Mul255((d >> 8) & 0xFF, 255 - a);
          const uint32_t nb = Mul255(b, a) + Mul255(d & 0xFF, 255 - a);
          s.Set(px, py, (nr << 16) | (ng << 8) | nb);
        }
      }
    }
  }
}

bool Graphics::DrawGlyphs(ObjectHandle dc, int32_t x, int32_t baseline, const ShapedText& glyphs) {
  Context* c = FindDc(dc);
  const std::shared_ptr<Font> font = ContextFont(dc);
  if (!c || !font) return false;
  DrawShaped(*c, *font, glyphs, x, baseline, c->state.text);
  return true;
}

void Graphics::DrawLine(Context& dc, const Font& font, std::u16string_view text, int32_t x, int32_t top,
                        int underlineAt, int32_t tabWidth) {
  const TEXTMETRICW& tm = font.Metrics();
  const int32_t baseline = top + tm.tmAscent;
  const int32_t width = Measure(font, text, tabWidth);
  if (dc.state.backgroundMode == OPAQUE) FillColor(dc, RECT{x, top, x + width, top + tm.tmHeight}, dc.state.background);
  const COLORREF color = dc.state.text;
  auto underline = [&](int32_t from, int32_t to) {
    const int32_t y = baseline + font.UnderlineOffset();
    FillColor(dc, RECT{from, y, to, y + font.UnderlineThickness()}, color);
  };
  int32_t pen = 0;
  size_t start = 0;
  for (;;) {
    const size_t tab = tabWidth > 0 ? text.find(u'\t', start) : std::u16string_view::npos;
    const std::u16string_view segment =
        text.substr(start, tab == std::u16string_view::npos ? std::u16string_view::npos : tab - start);
    const ShapedText shaped = font.Shape(segment);
    DrawShaped(dc, font, shaped, x + pen, baseline, color);
    if (underlineAt >= int(start) && underlineAt < int(start + segment.size())) {
      int32_t from = INT32_MAX;
      int32_t to = INT32_MIN;
      for (const ShapedGlyph& g : shaped.glyphs) {
        if (g.cluster != uint32_t(underlineAt) - start) continue;
        from = std::min(from, g.x);
        to = std::max(to, g.x + g.advance);
      }
      if (from < to) underline(x + pen + from, x + pen + to);
    }
    pen += shaped.width;
    if (tab == std::u16string_view::npos) break;
    pen = (pen / tabWidth + 1) * tabWidth;
    start = tab + 1;
  }
  if (font.LogFont().lfUnderline) underline(x, x + width);
}

int Graphics::DrawText(ObjectHandle dc, std::u16string_view text, RECT& rect, uint32_t format) {
  Context* c = FindDc(dc);
  const std::shared_ptr<Font> font = ContextFont(dc);
  if (!c || !font) return 0;
  const TEXTMETRICW& tm = font->Metrics();
  const int32_t lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  const int32_t tabWidth = (format & DT_EXPANDTABS) ? 8 * std::max(1, tm.tmAveCharWidth) : 0;
  const bool single = (format & DT_SINGLELINE) != 0;
  const bool prefix = !(format & DT_NOPREFIX);
  const int32_t width = rect.Width();

  std::vector<std::u16string> paragraphs;
  if (single) {
    std::u16string joined;
    for (char16_t ch : text) {
      if (ch != u'\r' && ch != u'\n') joined.push_back(ch);
    }
    paragraphs.push_back(std::move(joined));
  } else {
    std::u16string current;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\r' || text[i] == u'\n') {
        paragraphs.push_back(std::move(current));
        current.clear();
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      } else {
        current.push_back(text[i]);
      }
    }
    paragraphs.push_back(std::move(current));
  }
  std::vector<Line> lines;
  for (const std::u16string& p : paragraphs) {
    const Line line = prefix ? StripPrefix(p, !(format & DT_HIDEPREFIX)) : Line{p, -1};
    if ((format & DT_WORDBREAK) && !single) {
      for (Line& l : Wrap(*font, line, width, tabWidth)) lines.push_back(std::move(l));
    } else {
      lines.push_back(line);
    }
  }
  for (Line& l : lines) {
    if (format & DT_PATH_ELLIPSIS) {
      l = PathEllipsis(*font, l, width, tabWidth);
    } else if (format & DT_END_ELLIPSIS) {
      l = EndEllipsis(*font, l, width, tabWidth);
    }
  }
  std::vector<int32_t> widths;
  int32_t widest = 0;
  for (const Line& l : lines) {
    widths.push_back(Measure(*font, l.text, tabWidth));
    widest = std::max(widest, widths.back());
  }
  const int32_t height = lineHeight * int32_t(lines.size());
  if (format & DT_CALCRECT) {
    rect.right = rect.left + widest;
    rect.bottom = rect.top + height;
    return height;
  }
  int32_t y = rect.top;
  if (single && (format & DT_VCENTER)) {
    y = rect.top + (rect.Height() - lineHeight) / 2;
  } else if (single && (format & DT_BOTTOM)) {
    y = rect.bottom - lineHeight;
  }
  const State saved = c->state;
  if (!(format & DT_NOCLIP)) IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int32_t top = y + int32_t(i) * lineHeight;
    if ((format & DT_EDITCONTROL) && i > 0 && top + lineHeight > rect.bottom) break;
    int32_t x = rect.left;
    if (format & DT_CENTER) {
      x = rect.left + (width - widths[i]) / 2;
    } else if (format & DT_RIGHT) {
      x = rect.right - widths[i];
    }
    DrawLine(*c, *font, lines[i].text, x, top, lines[i].underline, tabWidth);
  }
  c->state.hasClip = saved.hasClip;
  c->state.clip = saved.clip;
  return height;
}

bool Graphics::DrawState(ObjectHandle dc, ObjectHandle /*brush*/, intptr_t lData, uintptr_t wData, int32_t x,
                         int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
  Context* c = FindDc(dc);
  if (!c) return false;
  const uint32_t type = flags & 0xF;
  const bool disabled = (flags & DSS_DISABLED) != 0;
  if (type == DST_TEXT || type == DST_PREFIXTEXT) {
    const auto* chars = reinterpret_cast<const char16_t*>(lData);
    if (!chars) return false;
    const std::u16string_view text = wData ? std::u16string_view(chars, wData) : std::u16string_view(chars);
    const uint32_t format = DT_SINGLELINE | DT_NOCLIP | (type == DST_TEXT ? DT_NOPREFIX : 0);
    RECT r{x, y, x + cx, y + cy};
    if (cx == 0 || cy == 0) DrawText(dc, text, r, format | DT_CALCRECT);
    if (!disabled) {
      DrawText(dc, text, r, format);
      return true;
    }
    const COLORREF text0 = c->state.text;
    const int mode0 = c->state.backgroundMode;
    c->state.backgroundMode = TRANSPARENT;
    c->state.text = SysColor(COLOR_BTNHIGHLIGHT);
    RECT shifted = Offset(r, 1, 1);
    DrawText(dc, text, shifted, format);
    c->state.text = SysColor(COLOR_BTNSHADOW);
    DrawText(dc, text, r, format);
    c->state.text = text0;
    c->state.backgroundMode = mode0;
    return true;
  }
  if (type == DST_ICON) {
    const auto icon = ObjectHandle(lData);
    const Icon* i = FindAs<Icon>(icon);
    if (!i) return false;
    const int32_t w = cx ? cx : int32_t(i->picture->Width());
    const int32_t h = cy ? cy : int32_t(i->picture->Height());
    if (!disabled) return DrawIconEx(dc, x, y, icon, w, h, 0, 0, DI_NORMAL);
    // Embossed: the icon's shape in the highlight colour one pixel down
    // and right, then in the shadow colour.
    std::vector<uint32_t> shape = ResamplePixels(i->picture->Pixels(), int32_t(i->picture->Width()),
                                                 int32_t(i->picture->Height()), w, h, false);
    std::vector<uint32_t> mask = i->hasAlpha ? std::vector<uint32_t>()
                                             : ResamplePixels(std::vector<uint32_t>(i->mask.begin(), i->mask.end()),
                                                              int32_t(i->picture->Width()),
                                                              int32_t(i->picture->Height()), w, h, false);
    for (const auto& [dx, color] : {std::pair{1, COLOR_BTNHIGHLIGHT}, std::pair{0, COLOR_BTNSHADOW}}) {
      for (int32_t j = 0; j < h; ++j) {
        for (int32_t k = 0; k < w; ++k) {
          const size_t index = size_t(j) * size_t(w) + size_t(k);
          const bool solid = i->hasAlpha ? (shape[index] >> 24) >= 128 : mask[index] == 0;
          if (solid) FillColor(*c, RECT{x + k + dx, y + j + dx, x + k + dx + 1, y + j + dx + 1}, SysColor(color));
        }
      }
    }
    return true;
  }
  return false;
}

}  // namespace bh::platform
