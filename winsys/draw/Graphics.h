#pragma once
// The drawing layer: device contexts over 32-bit ARGB bitmaps, DIB
// sections of 24 and 32 bits in both row orders, and windows (their part of
// the top-level window's back buffer); brushes, pens, fonts, icons and
// image lists; fills, lines, edges, blits, stretching, alpha blending and
// text. Everything draws into memory; no display is needed.
//
// Colours: COLORREF 0x00BBGGRR becomes B,G,R bytes at the context. Drawing
// of fills, lines and text writes alpha 0 into 32-bit surfaces; blits
// between 32-bit surfaces copy alpha; alpha blending and alpha icons write
// dst = src + dst * (255 - srcA) / 255 on all four bytes.
//
// Handles are 32 bits and checked by generation, so a deleted object's
// handle fails cleanly. Objects selected into a context stay usable there
// after DeleteObject. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ArgbIcon.h"
#include "winsys/draw/DrawRecords.h"
#include "winsys/draw/TextEngine.h"

namespace bh::platform {

class WindowSystem;

class Graphics {
 public:
  // With a window system, window contexts (GetDC, BeginPaint) and brushes
  // of the window system work; the paint hooks are installed.
  explicit Graphics(WindowSystem* windows = nullptr);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  // The drawing layer of the running program, or nullptr.
  static Graphics* Current();

  // --- Contexts ---
  // A context on a window's client area, clipped to what is visible of it
  // (0: a screen context drawing nowhere).
  ObjectHandle GetDC(WindowHandle window);
  bool ReleaseDC(WindowHandle window, ObjectHandle dc);
  // A memory context with a 1x1 bitmap selected.
  ObjectHandle CreateCompatibleDC(ObjectHandle dc);
  bool DeleteDC(ObjectHandle dc);
  // Returns the new depth (>= 1); 0 on failure.
  int SaveDC(ObjectHandle dc);
  // A negative level counts back from the latest save.
  bool RestoreDC(ObjectHandle dc, int level);
  // Returns the object of the same kind selected before; 0 on failure.
  ObjectHandle SelectObject(ObjectHandle dc, ObjectHandle object);
  int DeviceCaps(ObjectHandle dc, int index) const;
  void SetLogPixels(int dpi) { logPixels_ = dpi; }
  bool Flush() { return true; }
  // The clip rectangles, in logical coordinates.
  int SelectClipRgn(ObjectHandle dc, std::nullptr_t);
  int ExcludeClipRect(ObjectHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
  int IntersectClipRect(ObjectHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
  int ClipBox(ObjectHandle dc, RECT& out) const;
  // Moves the origin of logical coordinates (device = logical + origin).
  bool SetViewportOrg(ObjectHandle dc, int32_t x, int32_t y, POINT* previous);

  // --- Bitmaps ---
  // 24 or 32 bits, no compression. `bits` receives the pixel memory, rows
  // padded to 4 bytes, bottom row first unless biHeight is negative.
  ObjectHandle CreateDIBSection(ObjectHandle dc, const BITMAPINFO& info, uint32_t usage, void** bits);
  // A 32-bit top-down bitmap, all zero.
  ObjectHandle CreateCompatibleBitmap(ObjectHandle dc, int32_t width, int32_t height);

  // --- Brushes, pens, colours ---
  ObjectHandle CreateSolidBrush(COLORREF color);
  ObjectHandle GetSysColorBrush(int index);
  ObjectHandle CreatePen(int style, int width, COLORREF color);
  ObjectHandle GetStockObject(int index);
  // Stock objects are never deleted; objects in use stay alive where used.
  bool DeleteObject(ObjectHandle object);
  // Fonts: the LOGFONTW as created (size sizeof(LOGFONTW)); bitmaps:
  // BITMAP. Returns the bytes written, 0 on failure.
  int GetObject(ObjectHandle object, int size, void* out) const;
  COLORREF SetDCBrushColor(ObjectHandle dc, COLORREF color);
  COLORREF SetDCPenColor(ObjectHandle dc, COLORREF color);
  COLORREF SetTextColor(ObjectHandle dc, COLORREF color);
  COLORREF GetTextColor(ObjectHandle dc) const;
  COLORREF SetBkColor(ObjectHandle dc, COLORREF color);
  COLORREF GetBkColor(ObjectHandle dc) const;
  int SetBkMode(ObjectHandle dc, int mode);
  int SetStretchBltMode(ObjectHandle dc, int mode);
  // The colour a brush paints with (system colour brushes too), or -1.
  int64_t BrushColor(ObjectHandle brush) const;

  // --- Drawing ---
  int FillRect(ObjectHandle dc, const RECT& rect, ObjectHandle brush);
  int FrameRect(ObjectHandle dc, const RECT& rect, ObjectHandle brush);
  // Outline with the pen, inside with the brush.
  bool Rectangle(ObjectHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
  bool MoveTo(ObjectHandle dc, int32_t x, int32_t y, POINT* previous);
  // A one-pixel line with the pen, leaving out the end point.
  bool LineTo(ObjectHandle dc, int32_t x, int32_t y);
  bool SetPixelV(ObjectHandle dc, int32_t x, int32_t y, COLORREF color);
  COLORREF GetPixel(ObjectHandle dc, int32_t x, int32_t y) const;
  bool BitBlt(ObjectHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, ObjectHandle src, int32_t sx,
              int32_t sy, uint32_t rop);
  // HALFTONE averages the source area under each target pixel; other
  // modes take the nearest source pixel.
  bool StretchBlt(ObjectHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, ObjectHandle src, int32_t sx,
                  int32_t sy, int32_t sw, int32_t sh, uint32_t rop);
  bool AlphaBlend(ObjectHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, ObjectHandle src,
                  int32_t sx, int32_t sy, int32_t sw, int32_t sh, BLENDFUNCTION blend);
  bool DrawEdge(ObjectHandle dc, RECT& rect, uint32_t edge, uint32_t flags);
  // Inverts every other pixel of the rectangle's outline.
  bool DrawFocusRect(ObjectHandle dc, const RECT& rect);
  bool DrawFrameControl(ObjectHandle dc, RECT& rect, uint32_t type, uint32_t state);
  // DST_TEXT, DST_PREFIXTEXT (lData a const char16_t*, wData its length or
  // 0 for up to the terminator) and DST_ICON (lData the icon); DSS_DISABLED
  // embosses in the highlight and shadow colours.
  bool DrawState(ObjectHandle dc, ObjectHandle brush, intptr_t lData, uintptr_t wData, int32_t x, int32_t y,
                 int32_t cx, int32_t cy, uint32_t flags);

  // --- Icons ---
  // From an icon resource: a 40-byte bitmap header with twice the height,
  // 32-bit B,G,R,A rows bottom up, and optionally a 1-bit AND mask; or PNG
  // bytes when a decoder is registered.
  ObjectHandle CreateIconFromResource(const uint8_t* bytes, size_t size, bool icon, uint32_t version, int32_t cx,
                                      int32_t cy, uint32_t flags);
  using PngDecoder = std::function<IconHandle(const uint8_t* bytes, size_t size)>;
  void SetPngDecoder(PngDecoder decoder) { pngDecoder_ = std::move(decoder); }
  // Icons made elsewhere (straight alpha).
  ObjectHandle IconFromPicture(IconHandle picture);
  // An icon without alpha: colours and an AND mask (1 keeps the target).
  ObjectHandle IconFromMask(uint32_t width, uint32_t height, std::vector<uint32_t> colors, std::vector<uint8_t> mask);
  IconHandle IconPicture(ObjectHandle icon) const;
  bool DestroyIcon(ObjectHandle icon);
  // cx, cy 0: the icon's own size.
  bool DrawIconEx(ObjectHandle dc, int32_t x, int32_t y, ObjectHandle icon, int32_t cx, int32_t cy, uint32_t step,
                  ObjectHandle background, uint32_t flags);
  // Images by number (LoadImageW with a resource number) from a loader.
  using ImageLoader = std::function<IconHandle(uint32_t id, uint32_t type)>;
  void SetImageLoader(ImageLoader loader) { imageLoader_ = std::move(loader); }
  ObjectHandle LoadImage(uint32_t id, uint32_t type, int32_t cx, int32_t cy, uint32_t flags);

  // --- Image lists ---
  ObjectHandle ImageListCreate(int32_t cx, int32_t cy, uint32_t flags, int initial, int grow);
  bool ImageListDestroy(ObjectHandle list);
  // index -1 appends; returns the index, -1 on failure.
  int ImageListReplaceIcon(ObjectHandle list, int index, ObjectHandle icon);
  COLORREF ImageListSetBkColor(ObjectHandle list, COLORREF color);
  int ImageListCount(ObjectHandle list) const;
  bool ImageListIconSize(ObjectHandle list, int32_t* cx, int32_t* cy) const;
  bool ImageListDraw(ObjectHandle list, int index, ObjectHandle dc, int32_t x, int32_t y, uint32_t style);

  // --- Fonts and text ---
  ObjectHandle CreateFontIndirect(const LOGFONTW& logFont);
  // One call per installed family (face name, fixed pitch); the callback
  // returns 0 to stop. Returns the last callback result.
  int EnumFontFamilies(const std::function<int(const LOGFONTW&, const TEXTMETRICW&, uint32_t type)>& callback);
  // The font of icon titles and of DEFAULT_GUI_FONT: DejaVu Sans -12.
  static LOGFONTW DefaultGuiLogFont();
  bool GetTextMetrics(ObjectHandle dc, TEXTMETRICW& out) const;
  bool GetTextExtentPoint(ObjectHandle dc, std::u16string_view text, SIZE& out) const;
  // Returns the height of the text; with DT_CALCRECT sets only the right
  // and bottom of `rect` and draws nothing.
  int DrawText(ObjectHandle dc, std::u16string_view text, RECT& rect, uint32_t format);
  // Draws shaped glyphs (from the context's font) in the text colour with
  // the pen origin at (x, baseline), clipped like all drawing.
  bool DrawGlyphs(ObjectHandle dc, int32_t x, int32_t baseline, const ShapedText& glyphs);
  // The realised font a context draws with.
  std::shared_ptr<Font> ContextFont(ObjectHandle dc) const;

  // SPI_GETICONTITLELOGFONT (a LOGFONTW: the default GUI font); other
  // parameters come from the window system.
  bool SystemParameter(uint32_t action, uint32_t uiParam, void* out) const;

  // The visual themes are never available, so callers take the classic path.
  static uintptr_t OpenThemeData(WindowHandle, const char16_t*) { return 0; }

 private:
  struct Object;
  struct Bitmap;
  struct Brush;
  struct Pen;
  struct FontObject;
  struct Icon;
  struct ImageList;
  struct Context;
  struct State;
  struct Surface;

  ObjectHandle Add(std::shared_ptr<Object> object);
  Object* Find(ObjectHandle handle) const;
  template <class T>
  T* FindAs(ObjectHandle handle) const;
  Context* FindDc(ObjectHandle dc) const;
  bool Remove(ObjectHandle handle);
  ObjectHandle MakeWindowContext(WindowHandle window, bool paint);
  bool SurfaceOf(const Context& dc, Surface& out) const;
  std::vector<RECT> ClipOf(const Context& dc, const Surface& surface) const;
  uint32_t ResolveBrush(const Context& dc, ObjectHandle brush, bool* ok) const;
  void FillDevice(Context& dc, const RECT& logical, uint32_t argb);
  void FillColor(Context& dc, const RECT& logical, COLORREF color) { FillDevice(dc, logical, ColorToPixel(color)); }
  static uint32_t ColorToPixel(COLORREF color);
  COLORREF SysColor(int index) const;
  void DrawIconPixels(Context& dc, int32_t x, int32_t y, const Icon& icon, int32_t cx, int32_t cy, uint32_t flags);
  void DrawShaped(Context& dc, const Font& font, const ShapedText& shaped, int32_t x, int32_t baseline,
                  COLORREF color);
  void DrawLine(Context& dc, const Font& font, std::u16string_view text, int32_t x, int32_t top, int underlineAt,
                int32_t tabWidth);

  WindowSystem* windows_;
  Graphics* previous_ = nullptr;
  std::thread::id owner_ = std::this_thread::get_id();
  int logPixels_ = 96;
  std::vector<std::shared_ptr<Object>> slots_;
  std::vector<uint16_t> generations_;
  std::vector<uint32_t> freeSlots_;
  std::unordered_map<int, ObjectHandle> stock_;
  // Realised fonts shared by every font object with the same record.
  mutable std::map<std::string, std::weak_ptr<Font>> realised_;
  PngDecoder pngDecoder_;
  ImageLoader imageLoader_;
};

}  // namespace bh::platform
