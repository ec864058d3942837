// Objects, contexts, clipping and the pixel primitives of the drawing layer.
#include "winsys/draw/Graphics.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#include "winsys/draw/GraphicsData.h"
#include "winsys/window/WindowSystem.h"

namespace bh::platform {

namespace {

Graphics* current = nullptr;

std::vector<RECT> IntersectLists(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> out;
  for (const RECT& x : a) {
    for (const RECT& y : b) {
      const RECT r = Intersect(x, y);
      if (!r.Empty()) out.push_back(r);
    }
  }
  return out;
}

int RegionKind(const std::vector<RECT>& region) {
  if (region.empty()) return NULLREGION;
  return region.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

constexpr RECT kEverywhere{-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF};

}  // namespace

// --- Objects ---

Graphics::Graphics(WindowSystem* windows) : windows_(windows) {
  slots_.push_back(nullptr);
  generations_.push_back(0);
  auto stockBrush = [&](int index, COLORREF color, bool null, bool useDc) {
    auto b = std::make_shared<Brush>();
    b->color = color;
    b->null = null;
    b->useDc = useDc;
    b->stock = true;
    stock_[index] = Add(b);
  };
  stockBrush(WHITE_BRUSH, 0xFFFFFF, false, false);
  stockBrush(LTGRAY_BRUSH, 0xC0C0C0, false, false);
  stockBrush(GRAY_BRUSH, 0x808080, false, false);
  stockBrush(DKGRAY_BRUSH, 0x404040, false, false);
  stockBrush(BLACK_BRUSH, 0, false, false);
  stockBrush(NULL_BRUSH, 0, true, false);
  stockBrush(DC_BRUSH, 0, false, true);
  auto stockPen = [&](int index, COLORREF color, bool null, bool useDc) {
    auto p = std::make_shared<Pen>();
    p->color = color;
    p->null = null;
    p->useDc = useDc;
    p->stock = true;
    stock_[index] = Add(p);
  };
  stockPen(WHITE_PEN, 0xFFFFFF, false, false);
  stockPen(BLACK_PEN, 0, false, false);
  stockPen(NULL_PEN, 0, true, false);
  stockPen(DC_PEN, 0, false, true);
  for (int index : {DEFAULT_GUI_FONT, SYSTEM_FONT}) {
    auto f = std::make_shared<FontObject>();
    f->logFont = DefaultGuiLogFont();
    f->stock = true;
    stock_[index] = Add(f);
  }
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = bitmap->height = 1;
  bitmap->stride = 4;
  bitmap->bits.assign(4, 0);
  bitmap->stock = true;
  stock_[-1] = Add(bitmap);
  if (windows_) {
    windows_->SetPaintContextHooks([this](WindowHandle window) { return MakeWindowContext(window, true); },
                                   [this](ObjectHandle dc) { Remove(dc); });
    windows_->SetBrushColorLookup([this](ObjectHandle brush) { return BrushColor(brush); });
    windows_->SetCursorLoader([this](uint32_t id) { return LoadImage(id, IMAGE_CURSOR, 0, 0, LR_SHARED); });
  }
  previous_ = current;
  current = this;
}

Graphics::~Graphics() {
  if (windows_) {
    windows_->SetPaintContextHooks(nullptr, nullptr);
    windows_->SetBrushColorLookup(nullptr);
    windows_->SetCursorLoader(nullptr);
  }
  current = previous_;
}

Graphics* Graphics::Current() { return current; }

ObjectHandle Graphics::Add(std::shared_ptr<Object> object) {
  uint32_t index = 0;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    if (slots_.size() > 0xFFFF) return 0;
    index = uint32_t(slots_.size());
    slots_.push_back(nullptr);
    generations_.push_back(0);
  }
  uint16_t& generation = generations_[index];
  generation = uint16_t(generation == 0xFFFF ? 1 : generation + 1);
  slots_[index] = std::move(object);
  return (uint32_t(generation) << 16) | index;
}

Graphics::Object* Graphics::Find(ObjectHandle handle) const {
  assert(std::this_thread::get_id() == owner_ && "the drawing layer belongs to the main thread");
  const uint32_t index = handle & 0xFFFF;
  if (index == 0 || index >= slots_.size() || generations_[index] != (handle >> 16)) return nullptr;
  return slots_[index].get();
}

Graphics::Context* Graphics::FindDc(ObjectHandle dc) const { return FindAs<Context>(dc); }

bool Graphics::Remove(ObjectHandle handle) {
  Object* o = Find(handle);
  if (!o) return false;
  if (o->stock) return true;
  const uint32_t index = handle & 0xFFFF;
  slots_[index].reset();
  freeSlots_.push_back(index);
  return true;
}

ObjectHandle Graphics::GetStockObject(int index) {
  auto it = stock_.find(index);
  return it == stock_.end() || index < 0 ? 0 : it->second;
}

bool Graphics::DeleteObject(ObjectHandle object) {
  Object* o = Find(object);
  if (!o || o->kind == ObjectKind::Dc) return false;
  return Remove(object);
}

ObjectHandle Graphics::CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<Brush>();
  b->color = color & 0xFFFFFF;
  return Add(b);
}

ObjectHandle Graphics::GetSysColorBrush(int index) {
  if (index < 0 || index >= kSystemColorCount) return 0;
  const auto key = 1000 + index;
  auto it = stock_.find(key);
  if (it != stock_.end()) return it->second;
  auto b = std::make_shared<Brush>();
  b->systemIndex = index;
  b->stock = true;
  return stock_[key] = Add(b);
}

ObjectHandle Graphics::CreatePen(int style, int /*width*/, COLORREF color) {
  auto p = std::make_shared<Pen>();
  p->color = color & 0xFFFFFF;
  p->null = style == PS_NULL;
  return Add(p);
}

COLORREF Graphics::SysColor(int index) const {
  if (windows_) return windows_->SystemColor(index);
  switch (index) {
    case COLOR_WINDOW:
    case COLOR_BTNHIGHLIGHT:
    case COLOR_HIGHLIGHTTEXT:
      return 0xFFFFFF;
    case COLOR_BTNFACE:
    case COLOR_MENU:
      return Rgb(0xF0, 0xF0, 0xF0);
    case COLOR_BTNSHADOW:
      return Rgb(0xA0, 0xA0, 0xA0);
    case COLOR_3DDKSHADOW:
      return Rgb(0x69, 0x69, 0x69);
    case COLOR_3DLIGHT:
      return Rgb(0xE3, 0xE3, 0xE3);
    case COLOR_GRAYTEXT:
      return Rgb(0x6D, 0x6D, 0x6D);
    case COLOR_HIGHLIGHT:
      return Rgb(0x00, 0x78, 0xD7);
    case COLOR_INFOBK:
      return Rgb(0xFF, 0xFF, 0xE1);
  }
  return 0;
}

int64_t Graphics::BrushColor(ObjectHandle brush) const {
  if (brush >= 1 && brush <= uint32_t(kSystemColorCount)) return SysColor(int(brush) - 1);
  const Brush* b = FindAs<Brush>(brush);
  if (!b || b->null || b->useDc) return -1;
  return b->systemIndex >= 0 ? SysColor(b->systemIndex) : b->color;
}

uint32_t Graphics::ResolveBrush(const Context& dc, ObjectHandle brush, bool* ok) const {
  *ok = true;
  if (const Brush* b = FindAs<Brush>(brush); b && b->useDc) return dc.state.dcBrush;
  const int64_t color = BrushColor(brush);
  if (color < 0) {
    *ok = false;
    return 0;
  }
  return uint32_t(color);
}

int Graphics::GetObject(ObjectHandle object, int size, void* out) const {
  if (const FontObject* f = FindAs<FontObject>(object)) {
    if (!out) return int(sizeof(LOGFONTW));
    if (size < int(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &f->logFont, sizeof(LOGFONTW));
    return int(sizeof(LOGFONTW));
  }
  if (const Bitmap* b = FindAs<Bitmap>(object)) {
    if (!out) return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP))) return 0;
    BITMAP info;
    info.bmWidth = b->width;
    info.bmHeight = b->height;
    info.bmWidthBytes = int32_t(b->stride);
    info.bmBitsPixel = uint16_t(b->bpp);
    info.bmBits = const_cast<uint8_t*>(b->bits.data());
    std::memcpy(out, &info, sizeof(BITMAP));
    return int(sizeof(BITMAP));
  }
  return 0;
}

// --- Contexts ---

ObjectHandle Graphics::MakeWindowContext(WindowHandle window, bool paint) {
  if (!windows_ || !windows_->IsWindow(window)) return 0;
  auto dc = std::make_shared<Context>();
  dc->isWindow = true;
  dc->window = window;
  dc->base = windows_->ClientOriginInBuffer(window);
  const bool clipChildren = (uint32_t(windows_->GetLong(window, GWL_STYLE)) & WS_CLIPCHILDREN) != 0;
  dc->deviceClip = windows_->VisibleRegionInBuffer(window, clipChildren);
  if (paint) {
    std::vector<RECT> region;
    for (const RECT& r : windows_->PaintRegion(window)) region.push_back(Offset(r, dc->base.x, dc->base.y));
    dc->deviceClip = IntersectLists(dc->deviceClip, region);
  }
  dc->state.brush = GetStockObject(WHITE_BRUSH);
  dc->state.brushData = slots_[dc->state.brush & 0xFFFF];
  dc->state.pen = GetStockObject(BLACK_PEN);
  dc->state.penData = slots_[dc->state.pen & 0xFFFF];
  dc->state.font = GetStockObject(DEFAULT_GUI_FONT);
  dc->state.fontData = slots_[dc->state.font & 0xFFFF];
  return Add(dc);
}

ObjectHandle Graphics::GetDC(WindowHandle window) {
  if (window == 0) return CreateCompatibleDC(0);
  return MakeWindowContext(window, false);
}

bool Graphics::ReleaseDC(WindowHandle /*window*/, ObjectHandle dc) {
  Context* c = FindDc(dc);
  if (!c) return false;
  if (c->isWindow && windows_ && !c->deviceClip.empty()) {
    windows_->Backend().Present(windows_->BufferOwner(c->window), BoundingBox(c->deviceClip));
  }
  return Remove(dc);
}

ObjectHandle Graphics::CreateCompatibleDC(ObjectHandle /*dc*/) {
  auto dc = std::make_shared<Context>();
  dc->state.bitmap = stock_[-1];
  dc->state.bitmapData = slots_[dc->state.bitmap & 0xFFFF];
  dc->state.brush = GetStockObject(WHITE_BRUSH);
  dc->state.brushData = slots_[dc->state.brush & 0xFFFF];
  dc->state.pen = GetStockObject(BLACK_PEN);
  dc->state.penData = slots_[dc->state.pen & 0xFFFF];
  dc->state.font = GetStockObject(DEFAULT_GUI_FONT);
  dc->state.fontData = slots_[dc->state.font & 0xFFFF];
  return Add(dc);
}

bool Graphics::DeleteDC(ObjectHandle dc) { return FindDc(dc) && Remove(dc); }

int Graphics::SaveDC(ObjectHandle dc) {
  Context* c = FindDc(dc);
  if (!c) return 0;
  c->saved.push_back(c->state);
  return int(c->saved.size());
}

bool Graphics::RestoreDC(ObjectHandle dc, int level) {
  Context* c = FindDc(dc);
  if (!c) return false;
  const int depth = int(c->saved.size());
  const int target = level < 0 ? depth + level + 1 : level;
  if (target < 1 || target > depth) return false;
  c->state = c->saved[size_t(target - 1)];
  c->saved.resize(size_t(target - 1));
  return true;
}

ObjectHandle Graphics::SelectObject(ObjectHandle dc, ObjectHandle object) {
  Context* c = FindDc(dc);
  Object* o = Find(object);
  if (!c || !o) return 0;
  const std::shared_ptr<Object> shared = slots_[object & 0xFFFF];
  auto swap = [&](ObjectHandle& handle, std::shared_ptr<Object>& data) {
    const ObjectHandle old = handle;
    handle = object;
    data = shared;
    return old;
  };
  switch (o->kind) {
    case ObjectKind::Bitmap:
      if (c->isWindow) return 0;
      return swap(c->state.bitmap, c->state.bitmapData);
    case ObjectKind::Brush:
      return swap(c->state.brush, c->state.brushData);
    case ObjectKind::Pen:
      return swap(c->state.pen, c->state.penData);
    case ObjectKind::Font:
      return swap(c->state.font, c->state.fontData);
    default:
      return 0;
  }
}

int Graphics::DeviceCaps(ObjectHandle /*dc*/, int index) const {
  switch (index) {
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return logPixels_;
    case HORZRES:
      return windows_ ? windows_->SystemMetric(SM_CXSCREEN) : 1920;
    case VERTRES:
      return windows_ ? windows_->SystemMetric(SM_CYSCREEN) : 1080;
  }
  return 0;
}

bool Graphics::SurfaceOf(const Context& dc, Surface& out) const {
  if (dc.isWindow) {
    if (!windows_) return false;
    BackBuffer* buffer = windows_->Buffer(windows_->BufferOwner(dc.window));
    if (!buffer || buffer->pixels.empty()) return false;
    out.base = reinterpret_cast<uint8_t*>(buffer->pixels.data());
    out.width = buffer->width;
    out.height = buffer->height;
    out.stride = size_t(buffer->width) * 4;
    out.bpp = 32;
    out.bottomUp = false;
    return true;
  }
  auto* b = static_cast<Bitmap*>(dc.state.bitmapData.get());
  if (!b || b->bits.empty()) return false;
  out.base = b->bits.data();
  out.width = b->width;
  out.height = b->height;
  out.stride = b->stride;
  out.bpp = b->bpp;
  out.bottomUp = b->bottomUp;
  return true;
}

std::vector<RECT> Graphics::ClipOf(const Context& dc, const Surface& surface) const {
  std::vector<RECT> clip{RECT{0, 0, surface.width, surface.height}};
  if (dc.isWindow) clip = IntersectLists(clip, dc.deviceClip);
  if (dc.state.hasClip) clip = IntersectLists(clip, dc.state.clip);
  return clip;
}

int Graphics::SelectClipRgn(ObjectHandle dc, std::nullptr_t) {
  Context* c = FindDc(dc);
  if (!c) return ERROR_REGION;
  c->state.hasClip = false;
  c->state.clip.clear();
  Surface s;
  return SurfaceOf(*c, s) ? RegionKind(ClipOf(*c, s)) : NULLREGION;
}

int Graphics::ExcludeClipRect(ObjectHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Context* c = FindDc(dc);
  if (!c) return ERROR_REGION;
  const POINT o = c->Origin();
  if (!c->state.hasClip) c->state.clip = {kEverywhere};
  c->state.hasClip = true;
  c->state.clip = SubtractRect(c->state.clip, Offset(RECT{left, top, right, bottom}, o.x, o.y));
  Surface s;
  return SurfaceOf(*c, s) ? RegionKind(ClipOf(*c, s)) : NULLREGION;
}

int Graphics::IntersectClipRect(ObjectHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Context* c = FindDc(dc);
  if (!c) return ERROR_REGION;
  const POINT o = c->Origin();
  if (!c->state.hasClip) c->state.clip = {kEverywhere};
  c->state.hasClip = true;
  c->state.clip = IntersectLists(c->state.clip, {Offset(RECT{left, top, right, bottom}, o.x, o.y)});
  Surface s;
  return SurfaceOf(*c, s) ? RegionKind(ClipOf(*c, s)) : NULLREGION;
}

int Graphics::ClipBox(ObjectHandle dc, RECT& out) const {
  out = RECT{};
  Context* c = FindDc(dc);
  Surface s;
  if (!c || !SurfaceOf(*c, s)) return ERROR_REGION;
  const std::vector<RECT> clip = ClipOf(*c, s);
  const POINT o = c->Origin();
  out = Offset(BoundingBox(clip), -o.x, -o.y);
  if (clip.empty()) out = RECT{};
  return RegionKind(clip);
}

bool Graphics::SetViewportOrg(ObjectHandle dc, int32_t x, int32_t y, POINT* previous) {
  Context* c = FindDc(dc);
  if (!c) return false;
  if (previous) *previous = c->state.viewport;
  c->state.viewport = POINT{x, y};
  return true;
}

// --- Bitmaps ---

ObjectHandle Graphics::CreateDIBSection(ObjectHandle /*dc*/, const BITMAPINFO& info, uint32_t /*usage*/,
                                        void** bits) {
  if (bits) *bits = nullptr;
  const BITMAPINFOHEADER& h = info.bmiHeader;
  if ((h.biBitCount != 32 && h.biBitCount != 24) || h.biCompression != BI_RGB || h.biWidth <= 0 ||
      h.biHeight == 0) {
    return 0;
  }
  const int64_t height = std::abs(int64_t(h.biHeight));
  const int64_t stride = ((int64_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  if (height > 0x7FFF || h.biWidth > 0x7FFF || stride * height > (int64_t(1) << 30)) return 0;
  auto b = std::make_shared<Bitmap>();
  b->width = h.biWidth;
  b->height = int32_t(height);
  b->bpp = h.biBitCount;
  b->bottomUp = h.biHeight > 0;
  b->stride = size_t(stride);
  b->bits.assign(size_t(stride * height), 0);
  if (bits) *bits = b->bits.data();
  return Add(b);
}

ObjectHandle Graphics::CreateCompatibleBitmap(ObjectHandle dc, int32_t width, int32_t height) {
  BITMAPINFO info;
  info.bmiHeader.biWidth = std::max(1, width);
  info.bmiHeader.biHeight = -std::max(1, height);
  info.bmiHeader.biBitCount = 32;
  return CreateDIBSection(dc, info, DIB_RGB_COLORS, nullptr);
}

// --- Colours ---

uint32_t Graphics::ColorToPixel(COLORREF color) {
  return (RedOf(color) << 16) | (GreenOf(color) << 8) | BlueOf(color);
}

COLORREF Graphics::SetDCBrushColor(ObjectHandle dc, COLORREF color) {
  Context* c = FindDc(dc);
  if (!c) return CLR_INVALID;
  return std::exchange(c->state.dcBrush, color & 0xFFFFFF);
}

COLORREF Graphics::SetDCPenColor(ObjectHandle dc, COLORREF color) {
  Context* c = FindDc(dc);
  if (!c) return CLR_INVALID;
  return std::exchange(c->state.dcPen, color & 0xFFFFFF);
}

COLORREF Graphics::SetTextColor(ObjectHandle dc, COLORREF color) {
  Context* c = FindDc(dc);
  if (!c) return CLR_INVALID;
  return std::exchange(c->state.text, color & 0xFFFFFF);
}

COLORREF Graphics::GetTextColor(ObjectHandle dc) const {
  Context* c = FindDc(dc);
  return c ? c->state.text : CLR_INVALID;
}

COLORREF Graphics::SetBkColor(ObjectHandle dc, COLORREF color) {
  Context* c = FindDc(dc);
  if (!c) return CLR_INVALID;
  return std::exchange(c->state.background, color & 0xFFFFFF);
}

COLORREF Graphics::GetBkColor(ObjectHandle dc) const {
  Context* c = FindDc(dc);
  return c ? c->state.background : CLR_INVALID;
}

int Graphics::SetBkMode(ObjectHandle dc, int mode) {
  Context* c = FindDc(dc);
  if (!c || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  return std::exchange(c->state.backgroundMode, mode);
}

int Graphics::SetStretchBltMode(ObjectHandle dc, int mode) {
  Context* c = FindDc(dc);
  if (!c) return 0;
  return std::exchange(c->state.stretchMode, mode);
}

// --- Fills and lines ---

void Graphics::FillDevice(Context& dc, const RECT& logical, uint32_t argb) {
  Surface s;
  if (!SurfaceOf(dc, s)) return;
  const POINT o = dc.Origin();
  const RECT target = Offset(logical, o.x, o.y);
  for (const RECT& c : ClipOf(dc, s)) {
    const RECT r = Intersect(c, target);
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) s.Set(x, y, argb);
    }
  }
}

int Graphics::FillRect(ObjectHandle dc, const RECT& rect, ObjectHandle brush) {
  Context* c = FindDc(dc);
  if (!c) return 0;
  bool ok = false;
  const COLORREF color = ResolveBrush(*c, brush, &ok);
  if (!ok) return 0;
  FillColor(*c, rect, color);
  return 1;
}

int Graphics::FrameRect(ObjectHandle dc, const RECT& rect, ObjectHandle brush) {
  Context* c = FindDc(dc);
  if (!c || rect.Empty()) return 0;
  bool ok = false;
  const COLORREF color = ResolveBrush(*c, brush, &ok);
  if (!ok) return 0;
  FillColor(*c, RECT{rect.left, rect.top, rect.right, rect.top + 1}, color);
  FillColor(*c, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
  FillColor(*c, RECT{rect.left, rect.top, rect.left + 1, rect.bottom}, color);
  FillColor(*c, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, color);
  return 1;
}

bool Graphics::Rectangle(ObjectHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Context* c = FindDc(dc);
  if (!c) return false;
  const auto* pen = static_cast<const Pen*>(c->state.penData.get());
  RECT inside{left, top, right, bottom};
  if (pen && !pen->null) {
    const COLORREF color = pen->useDc ? c->state.dcPen : pen->color;
    FillColor(*c, RECT{left, top, right, top + 1}, color);
    FillColor(*c, RECT{left, bottom - 1, right, bottom}, color);
    FillColor(*c, RECT{left, top, left + 1, bottom}, color);
    FillColor(*c, RECT{right - 1, top, right, bottom}, color);
    inside = RECT{left + 1, top + 1, right - 1, bottom - 1};
  }
  bool ok = false;
  const COLORREF fill = ResolveBrush(*c, c->state.brush, &ok);
  if (ok) FillColor(*c, inside, fill);
  return true;
}

bool Graphics::MoveTo(ObjectHandle dc, int32_t x, int32_t y, POINT* previous) {
  Context* c = FindDc(dc);
  if (!c) return false;
  if (previous) *previous = c->state.penPosition;
  c->state.penPosition = POINT{x, y};
  return true;
}

bool Graphics::LineTo(ObjectHandle dc, int32_t x, int32_t y) {
  Context* c = FindDc(dc);
  if (!c) return false;
  const auto* pen = static_cast<const Pen*>(c->state.penData.get());
  POINT p = c->state.penPosition;
  c->state.penPosition = POINT{x, y};
  if (!pen || pen->null) return true;
  const uint32_t argb = ColorToPixel(pen->useDc ? c->state.dcPen : pen->color);
  const int32_t dx = std::abs(x - p.x);
  const int32_t dy = -std::abs(y - p.y);
  const int32_t sx = p.x < x ? 1 : -1;
  const int32_t sy = p.y < y ? 1 : -1;
  int32_t error = dx + dy;
  while (!(p.x == x && p.y == y)) {
    FillDevice(*c, RECT{p.x, p.y, p.x + 1, p.y + 1}, argb);
    const int32_t e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      p.x += sx;
    }
    if (e2 <= dx) {
      error += dx;
      p.y += sy;
    }
  }
  return true;
}

bool Graphics::SetPixelV(ObjectHandle dc, int32_t x, int32_t y, COLORREF color) {
  Context* c = FindDc(dc);
  if (!c) return false;
  FillColor(*c, RECT{x, y, x + 1, y + 1}, color);
  return true;
}

COLORREF Graphics::GetPixel(ObjectHandle dc, int32_t x, int32_t y) const {
  Context* c = FindDc(dc);
  Surface s;
  if (!c || !SurfaceOf(*c, s)) return CLR_INVALID;
  const POINT o = c->Origin();
  const POINT d{x + o.x, y + o.y};
  if (d.x < 0 || d.y < 0 || d.x >= s.width || d.y >= s.height) return CLR_INVALID;
  const uint32_t p = s.Get(d.x, d.y);
  return Rgb(p >> 16, p >> 8, p);
}

// --- Blits ---

// Resamples an ARGB picture; area averaging weighs every source pixel by
// how much of it lies under the target pixel.
std::vector<uint32_t> ResamplePixels(const std::vector<uint32_t>& src, int32_t sw, int32_t sh, int32_t w, int32_t h,
                                     bool average) {
  std::vector<uint32_t> out(size_t(w) * size_t(h), 0);
  if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return out;
  if (sw == w && sh == h) return src;
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      if (!average) {
        const int32_t sx = int32_t((int64_t(2 * i + 1) * sw) / (2 * int64_t(w)));
        const int32_t sy = int32_t((int64_t(2 * j + 1) * sh) / (2 * int64_t(h)));
        out[size_t(j) * size_t(w) + size_t(i)] = src[size_t(sy) * size_t(sw) + size_t(sx)];
        continue;
      }
      const double x0 = double(i) * sw / w;
      const double x1 = double(i + 1) * sw / w;
      const double y0 = double(j) * sh / h;
      const double y1 = double(j + 1) * sh / h;
      double sum[4] = {0, 0, 0, 0};
      double total = 0;
      for (int32_t sy = int32_t(y0); sy < sh && sy < y1; ++sy) {
        const double wy = std::min(y1, double(sy + 1)) - std::max(y0, double(sy));
        if (wy <= 0) continue;
        for (int32_t sx = int32_t(x0); sx < sw && sx < x1; ++sx) {
          const double wx = std::min(x1, double(sx + 1)) - std::max(x0, double(sx));
          if (wx <= 0) continue;
          const double weight = wx * wy;
          const uint32_t p = src[size_t(sy) * size_t(sw) + size_t(sx)];
          for (int k = 0; k < 4; ++k) sum[k] += weight * double((p >> (8 * k)) & 0xFF);
          total += weight;
        }
      }
      uint32_t p = 0;
      for (int k = 0; k < 4; ++k) {
        p |= uint32_t(std::clamp(std::lround(total > 0 ? sum[k] / total : 0), 0L, 255L)) << (8 * k);
      }
      out[size_t(j) * size_t(w) + size_t(i)] = p;
    }
  }
  return out;
}

bool Graphics::BitBlt(ObjectHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, ObjectHandle src,
                      int32_t sx, int32_t sy, uint32_t rop) {
  return StretchBlt(dst, x, y, width, height, src, sx, sy, width, height, rop);
}

bool Graphics::StretchBlt(ObjectHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, ObjectHandle src,
                          int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
  Context* d = FindDc(dst);
  Surface ds;
  if (!d || !SurfaceOf(*d, ds) || width <= 0 || height <= 0) return false;
  const bool usesSource = rop == SRCCOPY || rop == SRCPAINT || rop == SRCAND || rop == SRCINVERT;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
  bool sourceHasAlpha = true;
  if (usesSource) {
    Context* s = FindDc(src);
    Surface ss;
    if (!s || !SurfaceOf(*s, ss) || sw <= 0 || sh <= 0) return false;
    sourceHasAlpha = ss.bpp == 32;
    const POINT so = s->Origin();
    pixels = ResamplePixels(ReadArea(ss, sx + so.x, sy + so.y, sw, sh), sw, sh, width, height,
                            d->state.stretchMode == HALFTONE);
  }
  bool ok = true;
  const uint32_t pattern = rop == PATCOPY || rop == PATINVERT ? ColorToPixel(ResolveBrush(*d, d->state.brush, &ok))
                                                              : 0;
  if (!ok) return false;
  const POINT o = d->Origin();
  const uint32_t keepAlpha = sourceHasAlpha ? 0xFFFFFFFF : 0x00FFFFFF;
  WriteArea(ds, ClipOf(*d, ds), x + o.x, y + o.y, width, height, pixels, [&](uint32_t dp, uint32_t sp) -> uint32_t {
    switch (rop) {
      case SRCCOPY:
        return sp & keepAlpha;
      case SRCPAINT:
        return (dp | sp) & 0x00FFFFFF;
      case SRCAND:
        return (dp & sp) & 0x00FFFFFF;
      case SRCINVERT:
        return (dp ^ sp) & 0x00FFFFFF;
      case PATCOPY:
        return pattern;
      case PATINVERT:
        return (dp ^ pattern) & 0x00FFFFFF;
      case DSTINVERT:
        return (dp ^ 0x00FFFFFF) & 0x00FFFFFF;
      case BLACKNESS:
        return 0;
      case WHITENESS:
        return 0x00FFFFFF;
    }
    return dp;
  });
  return true;
}

bool Graphics::AlphaBlend(ObjectHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, ObjectHandle src,
                          int32_t sx, int32_t sy, int32_t sw, int32_t sh, BLENDFUNCTION blend) {
  Context* d = FindDc(dst);
  Context* s = FindDc(src);
  Surface ds;
  Surface ss;
  if (!d || !s || !SurfaceOf(*d, ds) || !SurfaceOf(*s, ss) || width <= 0 || height <= 0 || sw <= 0 || sh <= 0 ||
      blend.BlendOp != AC_SRC_OVER) {
    return false;
  }
  const POINT so = s->Origin();
  // The source must lie inside its surface.
  if (sx + so.x < 0 || sy + so.y < 0 || sx + so.x + sw > ss.width || sy + so.y + sh > ss.height) return false;
  const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0 && ss.bpp == 32;
  std::vector<uint32_t> pixels = ReadArea(ss, sx + so.x, sy + so.y, sw, sh);
  if (!perPixel) {
    for (uint32_t& p : pixels) p |= 0xFF000000;
  }
  pixels = ResamplePixels(pixels, sw, sh, width, height, true);
  const uint32_t constant = blend.SourceConstantAlpha;
  const POINT o = d->Origin();
  WriteArea(ds, ClipOf(*d, ds), x + o.x, y + o.y, width, height, pixels,
            [&](uint32_t dp, uint32_t sp) { return Over(dp, Scale(sp, constant)); });
  return true;
}

// --- Edges and frame controls ---

bool Graphics::DrawEdge(ObjectHandle dc, RECT& rect, uint32_t edge, uint32_t flags) {
  Context* c = FindDc(dc);
  if (!c) return false;
  RECT box = rect;
  auto ring = [&](int topLeft, int bottomRight) {
    const COLORREF tl = SysColor(topLeft);
    const COLORREF br = SysColor(bottomRight);
    if (flags & BF_TOP) FillColor(*c, RECT{box.left, box.top, box.right, box.top + 1}, tl);
    if (flags & BF_LEFT) FillColor(*c, RECT{box.left, box.top, box.left + 1, box.bottom}, tl);
    if (flags & BF_BOTTOM) FillColor(*c, RECT{box.left, box.bottom - 1, box.right, box.bottom}, br);
    if (flags & BF_RIGHT) FillColor(*c, RECT{box.right - 1, box.top, box.right, box.bottom}, br);
    if (flags & BF_LEFT) ++box.left;
    if (flags & BF_TOP) ++box.top;
    if (flags & BF_RIGHT) --box.right;
    if (flags & BF_BOTTOM) --box.bottom;
  };
  const uint32_t outer = edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER);
  const uint32_t inner = edge & (BDR_RAISEDINNER | BDR_SUNKENINNER);
  if (flags & BF_MONO) {
    if (outer) ring(COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
    if (inner) ring(COLOR_WINDOW, COLOR_WINDOW);
  } else if (flags & BF_FLAT) {
    if (outer) ring(COLOR_BTNSHADOW, COLOR_BTNSHADOW);
    if (inner) ring(COLOR_BTNFACE, COLOR_BTNFACE);
  } else {
    if (outer == BDR_RAISEDOUTER) ring((flags & BF_SOFT) ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    if (outer == BDR_SUNKENOUTER) ring(COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    if (inner == BDR_RAISEDINNER) ring((flags & BF_SOFT) ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    if (inner == BDR_SUNKENINNER) ring(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  }
  if (flags & BF_MIDDLE) FillColor(*c, box, SysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
  if (flags & BF_ADJUST) rect = box;
  return true;
}

bool Graphics::DrawFocusRect(ObjectHandle dc, const RECT& rect) {
  Context* c = FindDc(dc);
  Surface s;
  if (!c || !SurfaceOf(*c, s) || rect.Empty()) return false;
  const POINT o = c->Origin();
  const RECT r = Offset(rect, o.x, o.y);
  const std::vector<RECT> clip = ClipOf(*c, s);
  auto invert = [&](int32_t x, int32_t y) {
    if (((x + y) & 1) != 0) return;
    const POINT p{x, y};
    if (!std::any_of(clip.begin(), clip.end(), [&](const RECT& k) { return k.Contains(p); })) return;
    s.Set(x, y, s.Get(x, y) ^ 0x00FFFFFF);
  };
  for (int32_t x = r.left; x < r.right; ++x) {
    invert(x, r.top);
    if (r.bottom - 1 > r.top) invert(x, r.bottom - 1);
  }
  for (int32_t y = r.top + 1; y < r.bottom - 1; ++y) {
    invert(r.left, y);
    if (r.right - 1 > r.left) invert(r.right - 1, y);
  }
  return true;
}

bool Graphics::DrawFrameControl(ObjectHandle dc, RECT& rect, uint32_t type, uint32_t state) {
  Context* c = FindDc(dc);
  if (!c || type != DFC_BUTTON) return false;
  const uint32_t kind = state & 0x1F;
  const bool inactive = (state & DFCS_INACTIVE) != 0;
  const bool pushed = (state & DFCS_PUSHED) != 0;
  const bool checked = (state & DFCS_CHECKED) != 0;
  if (kind == DFCS_BUTTONPUSH) {
    RECT r = rect;
    DrawEdge(dc, r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_SOFT);
    return true;
  }
  // A square box of the smaller side, centred.
  const int32_t side = std::min(rect.Width(), rect.Height());
  if (side <= 0) return false;
  const int32_t left = rect.left + (rect.Width() - side) / 2;
  const int32_t top = rect.top + (rect.Height() - side) / 2;
  const bool threeState = kind == DFCS_BUTTON3STATE;
  const COLORREF inside = SysColor(pushed || inactive || (threeState && checked) ? COLOR_BTNFACE : COLOR_WINDOW);
  const COLORREF mark = SysColor(inactive || (threeState && checked) ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT);
  if (kind == DFCS_BUTTONRADIO) {
    const double centre = (side - 1) / 2.0;
    const double radius = side / 2.0;
    for (int32_t j = 0; j < side; ++j) {
      for (int32_t i = 0; i < side; ++i) {
        const double distance = std::hypot(i - centre, j - centre);
        if (distance > radius) continue;
        const bool upperLeft = i + j < side - 1;
        COLORREF color = inside;
        if (distance > radius - 1) {
          color = SysColor(upperLeft ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
        } else if (distance > radius - 2) {
          color = SysColor(upperLeft ? COLOR_3DDKSHADOW : COLOR_3DLIGHT);
        } else if (checked && distance <= radius * 0.36) {
          color = mark;
        }
        FillColor(*c, RECT{left + i, top + j, left + i + 1, top + j + 1}, color);
      }
    }
    return true;
  }
  RECT box{left, top, left + side, top + side};
  DrawEdge(dc, box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  FillColor(*c, box, inside);
  if (checked) {
    // A tick three pixels thick in a 7x7 cell, centred in the box.
    static const int kTop[7] = {2, 3, 4, 3, 2, 1, 0};
    const int32_t cx = box.left + (box.Width() - 7) / 2;
    const int32_t cy = box.top + (box.Height() - 7) / 2;
    for (int32_t i = 0; i < 7; ++i) {
      FillColor(*c, RECT{cx + i, cy + kTop[i], cx + i + 1, cy + kTop[i] + 3}, mark);
    }
  }
  return true;
}

}  // namespace bh::platform
