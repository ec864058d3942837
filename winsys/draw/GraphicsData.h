#pragma once
// The objects of the drawing layer and the pixel arithmetic its source
// files share. Private to the drawing layer's own source files.
#include <algorithm>
#include <type_traits>
#include <memory>
#include <vector>

#include "winsys/draw/Graphics.h"

namespace bh::platform {

enum class ObjectKind { Dc, Bitmap, Brush, Pen, Font, Icon, ImageList };

// round(a * b / 255) for bytes.
inline uint32_t Mul255(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// dst = src + dst * (255 - srcA) / 255 on all four bytes; `src` is
// premultiplied.
inline uint32_t Over(uint32_t dst, uint32_t src) {
  const uint32_t inverse = 255 - (src >> 24);
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    const uint32_t v = ((src >> (8 * k)) & 0xFF) + Mul255((dst >> (8 * k)) & 0xFF, inverse);
    out |= std::min<uint32_t>(v, 255) << (8 * k);
  }
  return out;
}

inline uint32_t Scale(uint32_t pixel, uint32_t factor) {
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) out |= Mul255((pixel >> (8 * k)) & 0xFF, factor) << (8 * k);
  return out;
}

inline uint32_t Premultiply(uint32_t argb) {
  const uint32_t a = argb >> 24;
  return (a << 24) | (Mul255((argb >> 16) & 0xFF, a) << 16) | (Mul255((argb >> 8) & 0xFF, a) << 8) |
         Mul255(argb & 0xFF, a);
}

// Reads an area of a surface as ARGB; pixels outside it read 0.
template <class SurfaceT>
std::vector<uint32_t> ReadArea(const SurfaceT& s, int32_t x, int32_t y, int32_t w, int32_t h) {
  std::vector<uint32_t> out(size_t(w) * size_t(h), 0);
  for (int32_t j = 0; j < h; ++j) {
    const int32_t sy = y + j;
    if (sy < 0 || sy >= s.height) continue;
    for (int32_t i = 0; i < w; ++i) {
      const int32_t sx = x + i;
      if (sx >= 0 && sx < s.width) out[size_t(j) * size_t(w) + size_t(i)] = s.Get(sx, sy);
    }
  }
  return out;
}

// Writes `src` (w x h at x, y) through `clip`, combining each target pixel
// with the source pixel.
template <class SurfaceT, class F>
void WriteArea(const SurfaceT& s, const std::vector<RECT>& clip, int32_t x, int32_t y, int32_t w, int32_t h,
               const std::vector<uint32_t>& src, F combine) {
  const RECT target{x, y, x + w, y + h};
  for (const RECT& c : clip) {
    const RECT r = Intersect(c, target);
    for (int32_t dy = r.top; dy < r.bottom; ++dy) {
      for (int32_t dx = r.left; dx < r.right; ++dx) {
        const uint32_t sp = src[size_t(dy - y) * size_t(w) + size_t(dx - x)];
        s.Set(dx, dy, combine(s.Get(dx, dy), sp));
      }
    }
  }
}

// Resamples an ARGB picture to w x h: by area averaging, or taking the
// nearest source pixel.
std::vector<uint32_t> ResamplePixels(const std::vector<uint32_t>& src, int32_t sw, int32_t sh, int32_t w, int32_t h,
                                     bool average);

struct Graphics::Object {
  explicit Object(ObjectKind k) : kind(k) {}
  virtual ~Object() = default;
  ObjectKind kind;
  bool stock = false;
};

struct Graphics::Bitmap : Object {
  Bitmap() : Object(ObjectKind::Bitmap) {}
  int32_t width = 0;
  int32_t height = 0;
  int bpp = 32;
  bool bottomUp = false;
  size_t stride = 0;
  std::vector<uint8_t> bits;
};

struct Graphics::Brush : Object {
  Brush() : Object(ObjectKind::Brush) {}
  COLORREF color = 0;
  bool null = false;
  bool useDc = false;
  int systemIndex = -1;
};

struct Graphics::Pen : Object {
  Pen() : Object(ObjectKind::Pen) {}
  COLORREF color = 0;
  bool null = false;
  bool useDc = false;
};

struct Graphics::FontObject : Object {
  FontObject() : Object(ObjectKind::Font) {}
  LOGFONTW logFont;
  mutable std::shared_ptr<Font> realised;
};

struct Graphics::Icon : Object {
  Icon() : Object(ObjectKind::Icon) {}
  IconHandle picture;
  bool hasAlpha = true;
  // One byte per pixel, 1 where the target shows through; icons without
  // alpha only.
  std::vector<uint8_t> mask;
  int32_t drawWidth = 0;
  int32_t drawHeight = 0;
};

struct Graphics::ImageList : Object {
  ImageList() : Object(ObjectKind::ImageList) {}
  int32_t cx = 0;
  int32_t cy = 0;
  uint32_t flags = 0;
  COLORREF background = CLR_NONE;
  std::vector<std::shared_ptr<Icon>> images;
};

struct Graphics::State {
  ObjectHandle bitmap = 0;
  ObjectHandle brush = 0;
  ObjectHandle pen = 0;
  ObjectHandle font = 0;
  std::shared_ptr<Object> bitmapData;
  std::shared_ptr<Object> brushData;
  std::shared_ptr<Object> penData;
  std::shared_ptr<Object> fontData;
  COLORREF text = 0;
  COLORREF background = 0xFFFFFF;
  int backgroundMode = OPAQUE;
  COLORREF dcBrush = 0xFFFFFF;
  COLORREF dcPen = 0;
  int stretchMode = BLACKONWHITE;
  bool hasClip = false;
  std::vector<RECT> clip;  // device coordinates
  POINT viewport;
  POINT penPosition;
};

struct Graphics::Context : Object {
  Context() : Object(ObjectKind::Dc) {}
  WindowHandle window = 0;
  bool isWindow = false;
  // Where the window's client area lies in its buffer, and what of the
  // buffer it may touch.
  POINT base;
  std::vector<RECT> deviceClip;
  State state;
  std::vector<State> saved;
  POINT Origin() const { return POINT{base.x + state.viewport.x, base.y + state.viewport.y}; }
};

struct Graphics::Surface {
  uint8_t* base = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;
  int bpp = 32;
  bool bottomUp = false;

  uint8_t* At(int32_t x, int32_t y) const {
    const size_t row = size_t(bottomUp ? height - 1 - y : y);
    return base + row * stride + size_t(x) * size_t(bpp / 8);
  }
  // 0xAARRGGBB; 24-bit pixels read alpha 0.
  uint32_t Get(int32_t x, int32_t y) const {
    const uint8_t* p = At(x, y);
    const uint32_t rgb = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return bpp == 32 ? rgb | (uint32_t(p[3]) << 24) : rgb;
  }
  void Set(int32_t x, int32_t y, uint32_t argb) const {
    uint8_t* p = At(x, y);
    p[0] = uint8_t(argb);
    p[1] = uint8_t(argb >> 8);
    p[2] = uint8_t(argb >> 16);
    if (bpp == 32) p[3] = uint8_t(argb >> 24);
  }
};

template <class T>
T* Graphics::FindAs(ObjectHandle handle) const {
  Object* o = Find(handle);
  if (!o) return nullptr;
  const ObjectKind want = std::is_same_v<T, Bitmap>       ? ObjectKind::Bitmap
                    : std::is_same_v<T, Brush>      ? ObjectKind::Brush
                    : std::is_same_v<T, Pen>        ? ObjectKind::Pen
                    : std::is_same_v<T, FontObject> ? ObjectKind::Font
                    : std::is_same_v<T, Icon>       ? ObjectKind::Icon
                    : std::is_same_v<T, ImageList>  ? ObjectKind::ImageList
                                                    : ObjectKind::Dc;
  return o->kind == want ? static_cast<T*>(o) : nullptr;
}

}  // namespace bh::platform
