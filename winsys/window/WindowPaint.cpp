// The invalidate-paint cycle: update regions as rectangle lists with an
// erase flag, WM_PAINT parents first and siblings bottom to top, and the
// back buffers of top-level windows that children draw into.
#include <algorithm>

#include "winsys/window/WindowData.h"

namespace bh::platform {

namespace {

// Past this many rectangles an update region becomes its bounding box.
constexpr size_t kMaxUpdateRects = 16;

uint32_t ToArgb(uint32_t colorref) {
  return 0xFF000000u | ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

}  // namespace

void WindowSystem::RefreshDirty(WindowData& data) {
  const bool dirty = data.NeedsPaint() && !data.destroyed;
  if (dirty != data.counted) {
    data.counted = dirty;
    if (dirty) {
      ++dirtyWindows_;
    } else {
      --dirtyWindows_;
    }
  }
}

void WindowSystem::InvalidateInternal(WindowData& data, const RECT& clientRect, bool erase, bool children) {
  if (data.redrawOff || data.messageOnly) return;
  const RECT r = Intersect(clientRect, data.ClientArea());
  if (r.Empty()) return;
  const bool covered = std::any_of(data.update.begin(), data.update.end(),
                                   [&](const RECT& u) { return Intersect(u, r) == r; });
  if (!covered) {
    // Keep the list free of overlaps so that painting covers each pixel once.
    std::vector<RECT> pieces{r};
    for (const RECT& u : data.update) pieces = SubtractRect(pieces, u);
    data.update.insert(data.update.end(), pieces.begin(), pieces.end());
    if (data.update.size() > kMaxUpdateRects) data.update = {BoundingBox(data.update)};
  }
  data.erase = data.erase || erase;
  RefreshDirty(data);
  if (!children) return;
  for (WindowHandle h : data.children) {
    WindowData* c = Find(h);
    if (!c || !c->Visible()) continue;
    if (!Intersect(c->rect, r).Empty()) {
      c->frameDirty = true;
      RefreshDirty(*c);
    }
    const RECT childClient = Offset(r, -(c->rect.left + c->insets.left), -(c->rect.top + c->insets.top));
    InvalidateInternal(*c, childClient, erase, !(c->style & WS_CLIPCHILDREN));
  }
}

void WindowSystem::ValidateInternal(WindowData& data, const RECT& clientRect, bool children) {
  data.update = SubtractRect(data.update, clientRect);
  if (data.update.empty()) data.erase = false;
  RefreshDirty(data);
  if (!children) return;
  for (WindowHandle h : data.children) {
    if (WindowData* c = Find(h)) {
      ValidateInternal(*c, Offset(clientRect, -(c->rect.left + c->insets.left), -(c->rect.top + c->insets.top)), true);
    }
  }
}

void WindowSystem::InvalidateParentArea(WindowData& data, const RECT& oldScreenRect) {
  WindowData* parent = Find(data.parent);
  if (!parent) return;
  const RECT client = ClientScreenRect(*parent);
  InvalidateInternal(*parent, Offset(oldScreenRect, -client.left, -client.top), true, true);
}

bool WindowSystem::Invalidate(WindowHandle window, const RECT* rect, bool erase) {
  CheckThread();
  if (window == 0) {
    for (WindowHandle h : topLevels_) Invalidate(h, nullptr, erase);
    return true;
  }
  WindowData* d = FindAlive(window);
  if (!d) return false;
  InvalidateInternal(*d, rect ? *rect : d->ClientArea(), erase, !(d->style & WS_CLIPCHILDREN));
  return true;
}

bool WindowSystem::Validate(WindowHandle window, const RECT* rect) {
  WindowData* d = FindAlive(window);
  if (!d) return false;
  ValidateInternal(*d, rect ? *rect : d->ClientArea(), false);
  if (!rect) {
    d->internalPaint = false;
    RefreshDirty(*d);
  }
  return true;
}

bool WindowSystem::UpdateRect(WindowHandle window, RECT* out) const {
  WindowData* d = FindAlive(window);
  if (!d) return false;
  const RECT box = BoundingBox(d->update);
  if (out) *out = box;
  return !box.Empty();
}

void WindowSystem::PaintNow(WindowData& data, bool children) {
  const WindowHandle handle = data.handle;
  if (!IsVisible(handle)) return;
  if (data.NeedsPaint()) {
    CallWindow(data, WM_PAINT, 0, 0);
  }
  WindowData* d = FindAlive(handle);
  if (!d || !children) return;
  const std::vector<WindowHandle> order(d->children.rbegin(), d->children.rend());
  for (WindowHandle h : order) {
    if (WindowData* c = FindAlive(h)) PaintNow(*c, true);
  }
}

bool WindowSystem::UpdateWindow(WindowHandle window) {
  WindowData* d = FindAlive(window);
  if (!d) return false;
  PaintNow(*d, true);
  return true;
}

bool WindowSystem::Redraw(WindowHandle window, const RECT* rect, uint32_t flags) {
  WindowData* d = FindAlive(window);
  if (!d) return false;
  const RECT area = rect ? *rect : d->ClientArea();
  const bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(d->style & WS_CLIPCHILDREN));
  if (flags & RDW_INVALIDATE) {
    InvalidateInternal(*d, area, (flags & RDW_ERASE) != 0, children);
    if (flags & RDW_FRAME) d->frameDirty = true;
  }
  if (flags & RDW_INTERNALPAINT) d->internalPaint = true;
  if (flags & RDW_VALIDATE) {
    ValidateInternal(*d, area, children);
    if (flags & RDW_NOINTERNALPAINT) d->internalPaint = false;
    if (flags & RDW_NOERASE) d->erase = false;
    if (flags & RDW_NOFRAME) d->frameDirty = false;
  }
  RefreshDirty(*d);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) PaintNow(*d, children);
  return true;
}

ObjectHandle WindowSystem::BeginPaint(WindowHandle window, PAINTSTRUCT& paint) {
  paint = PAINTSTRUCT{};
  WindowData* d = FindAlive(window);
  if (!d) return 0;
  if (d->frameDirty) DrawNonClient(*d);
  d->painting = d->update;
  d->inPaint = true;
  const bool erase = d->erase;
  d->update.clear();
  d->erase = false;
  d->internalPaint = false;
  RefreshDirty(*d);
  paint.rcPaint = BoundingBox(d->painting);
  paint.hdc = makePaintContext_ ? makePaintContext_(window) : 0;
  if (erase) {
    paint.fErase = Send(window, WM_ERASEBKGND, paint.hdc, 0) == 0 ? 1 : 0;
  }
  return paint.hdc;
}

bool WindowSystem::EndPaint(WindowHandle window, const PAINTSTRUCT& paint) {
  if (paint.hdc && releasePaintContext_) releasePaintContext_(paint.hdc);
  WindowData* d = FindAlive(window);
  if (!d) return false;
  d->inPaint = false;
  const RECT box = BoundingBox(d->painting);
  d->painting.clear();
  if (!box.Empty()) {
    const POINT origin = ClientOriginInBuffer(window);
    backend_.Present(BufferOwner(window), Offset(box, origin.x, origin.y));
  }
  return true;
}

std::vector<RECT> WindowSystem::PaintRegion(WindowHandle window) const {
  WindowData* d = FindAlive(window);
  return d && d->inPaint ? d->painting : std::vector<RECT>();
}

WindowHandle WindowSystem::BufferOwner(WindowHandle window) const {
  WindowData* d = TopLevelOf(FindAlive(window));
  return d && IsTopLevel(*d) ? d->handle : 0;
}

POINT WindowSystem::ClientOriginInBuffer(WindowHandle window) const {
  POINT origin{};
  for (WindowData* d = FindAlive(window); d && d->IsChild(); d = Find(d->parent)) {
    origin.x += d->rect.left + d->insets.left;
    origin.y += d->rect.top + d->insets.top;
  }
  return origin;
}

std::vector<RECT> WindowSystem::VisibleRegionInBuffer(WindowHandle window, bool clipChildren) const {
  WindowData* d = FindAlive(window);
  if (!d || !BufferOwner(window)) return {};
  const POINT origin = ClientOriginInBuffer(window);
  std::vector<RECT> region{Offset(d->ClientArea(), origin.x, origin.y)};
  if (clipChildren) {
    for (WindowHandle h : d->children) {
      WindowData* c = Find(h);
      if (c && c->Visible()) region = SubtractRect(region, Offset(c->rect, origin.x, origin.y));
    }
  }
  // Up the tree: inside each parent's client area, minus the siblings above.
  for (WindowData* w = d; w->IsChild(); w = Find(w->parent)) {
    WindowData* parent = Find(w->parent);
    const POINT parentOrigin = ClientOriginInBuffer(parent->handle);
    const RECT parentClient = Offset(parent->ClientArea(), parentOrigin.x, parentOrigin.y);
    std::vector<RECT> clipped;
    for (const RECT& r : region) {
      const RECT i = Intersect(r, parentClient);
      if (!i.Empty()) clipped.push_back(i);
    }
    region = std::move(clipped);
    for (WindowHandle h : parent->children) {
      if (h == w->handle) break;
      WindowData* sibling = Find(h);
      if (sibling && sibling->Visible()) {
        region = SubtractRect(region, Offset(sibling->rect, parentOrigin.x, parentOrigin.y));
      }
    }
  }
  return region;
}

BackBuffer* WindowSystem::Buffer(WindowHandle topLevel) {
  WindowData* d = FindAlive(topLevel);
  return d ? d->buffer.get() : nullptr;
}

void WindowSystem::ResizeBuffer(WindowData& data) {
  if (!data.buffer) return;
  const RECT client = data.ClientArea();
  BackBuffer& b = *data.buffer;
  if (b.width == client.right && b.height == client.bottom) return;
  std::vector<uint32_t> pixels(size_t(client.right) * size_t(client.bottom), 0);
  const int32_t w = std::min(b.width, client.right);
  const int32_t h = std::min(b.height, client.bottom);
  for (int32_t y = 0; y < h; ++y) {
    std::copy_n(b.pixels.begin() + std::ptrdiff_t(y) * b.width, w, pixels.begin() + std::ptrdiff_t(y) * client.right);
  }
  b.pixels = std::move(pixels);
  b.width = client.right;
  b.height = client.bottom;
}

void WindowSystem::FillClient(WindowHandle window, const RECT& rect, uint32_t colorref) {
  BackBuffer* buffer = Buffer(BufferOwner(window));
  if (!buffer) return;
  WindowData* d = FindAlive(window);
  const POINT origin = ClientOriginInBuffer(window);
  const RECT target = Offset(rect, origin.x, origin.y);
  const uint32_t argb = ToArgb(colorref);
  const RECT bounds{0, 0, buffer->width, buffer->height};
  for (const RECT& visible : VisibleRegionInBuffer(window, (d->style & WS_CLIPCHILDREN) != 0)) {
    const RECT r = Intersect(Intersect(visible, target), bounds);
    for (int32_t y = r.top; y < r.bottom; ++y) {
      std::fill_n(buffer->pixels.begin() + std::ptrdiff_t(y) * buffer->width + r.left, r.Width(), argb);
    }
  }
}

void WindowSystem::DrawNonClient(WindowData& data) {
  data.frameDirty = false;
  RefreshDirty(data);
  if (!data.IsChild()) return;
  BackBuffer* buffer = Buffer(BufferOwner(data.handle));
  WindowData* parent = Find(data.parent);
  if (!buffer || !parent) return;
  const POINT parentOrigin = ClientOriginInBuffer(parent->handle);
  const RECT outer = Offset(data.rect, parentOrigin.x, parentOrigin.y);
  // Clip to what of the window is visible inside its parent.
  std::vector<RECT> clip{Intersect(outer, RECT{parentOrigin.x, parentOrigin.y,
                                               parentOrigin.x + parent->ClientArea().right,
                                               parentOrigin.y + parent->ClientArea().bottom})};
  for (WindowHandle h : parent->children) {
    if (h == data.handle) break;
    WindowData* s = Find(h);
    if (s && s->Visible()) clip = SubtractRect(clip, Offset(s->rect, parentOrigin.x, parentOrigin.y));
  }
  const RECT bounds{0, 0, buffer->width, buffer->height};
  auto fill = [&](const RECT& area, int colorIndex) {
    const uint32_t argb = ToArgb(SystemColor(colorIndex));
    for (const RECT& c : clip) {
      const RECT r = Intersect(Intersect(area, c), bounds);
      for (int32_t y = r.top; y < r.bottom; ++y) {
        std::fill_n(buffer->pixels.begin() + std::ptrdiff_t(y) * buffer->width + r.left, r.Width(), argb);
      }
    }
  };
  // A frame of rings from the outside in: each ring is the strip between
  // `box` and `box` shrunk by one pixel, lit from the top left or not.
  RECT box = outer;
  auto ring = [&](int topLeft, int bottomRight) {
    fill(RECT{box.left, box.top, box.right, box.top + 1}, topLeft);
    fill(RECT{box.left, box.top, box.left + 1, box.bottom}, topLeft);
    fill(RECT{box.left, box.bottom - 1, box.right, box.bottom}, bottomRight);
    fill(RECT{box.right - 1, box.top, box.right, box.bottom}, bottomRight);
    box = RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
  };
  if (data.style & WS_BORDER) ring(COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
  if (data.exStyle & WS_EX_DLGMODALFRAME) {
    ring(COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    ring(COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    ring(COLOR_BTNFACE, COLOR_BTNFACE);
  }
  if (data.exStyle & WS_EX_CLIENTEDGE) {
    ring(COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    ring(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  }
  if (data.exStyle & WS_EX_STATICEDGE) ring(COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  DrawScrollBars(data, fill, POINT{outer.left, outer.top});
  // The frame reaches the screen like a paint does; no later paint of the
  // client covers it.
  const RECT drawn = Intersect(outer, bounds);
  if (!drawn.Empty()) backend_.Present(BufferOwner(data.handle), drawn);
}

// Parents first, then children from the bottom of the z-order up.
WindowSystem::WindowData* WindowSystem::NextToPaint(WindowData& data) const {
  if (!data.Visible()) return nullptr;
  if (data.NeedsPaint()) return &data;
  for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) {
    WindowData* c = Find(*it);
    if (!c) continue;
    if (WindowData* found = NextToPaint(*c)) return found;
  }
  return nullptr;
}

bool WindowSystem::HasPendingPaint() const {
  if (dirtyWindows_ == 0) return false;
  for (WindowHandle h : topLevels_) {
    if (NextToPaint(*Find(h))) return true;
  }
  return false;
}

bool WindowSystem::HasPaint() { return HasPendingPaint(); }

bool WindowSystem::TakePaint(Message& out) {
  if (dirtyWindows_ == 0) return false;
  for (WindowHandle h : topLevels_) {
    if (WindowData* d = NextToPaint(*Find(h))) {
      out = Message{d->handle, WM_PAINT, 0, 0};
      return true;
    }
  }
  return false;
}

}  // namespace bh::platform
