// Icons, images by number and image lists.
#include <cstring>
#include <utility>

#include "winsys/draw/GraphicsData.h"
#include "winsys/window/WindowSystem.h"

namespace bh::platform {

namespace {

uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr int32_t kMaxIconSide = 4096;

}  // namespace

ObjectHandle Graphics::IconFromPicture(IconHandle picture) {
  if (!picture) return 0;
  auto icon = std::make_shared<Icon>();
  icon->picture = std::move(picture);
  return Add(icon);
}

ObjectHandle Graphics::IconFromMask(uint32_t width, uint32_t height, std::vector<uint32_t> colors,
                                    std::vector<uint8_t> mask) {
  if (mask.size() != size_t(width) * size_t(height)) return 0;
  for (uint32_t& c : colors) c &= 0x00FFFFFF;
  IconHandle picture = MakeIcon(width, height, std::move(colors));
  if (!picture) return 0;
  auto icon = std::make_shared<Icon>();
  icon->picture = std::move(picture);
  icon->hasAlpha = false;
  icon->mask = std::move(mask);
  return Add(icon);
}

IconHandle Graphics::IconPicture(ObjectHandle icon) const {
  const Icon* i = FindAs<Icon>(icon);
  return i ? i->picture : nullptr;
}

bool Graphics::DestroyIcon(ObjectHandle icon) { return FindAs<Icon>(icon) && Remove(icon); }

ObjectHandle Graphics::CreateIconFromResource(const uint8_t* bytes, size_t size, bool /*icon*/, uint32_t /*version*/,
                                              int32_t cx, int32_t cy, uint32_t /*flags*/) {
  if (!bytes) return 0;
  ObjectHandle made = 0;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size >= 8 && std::memcmp(bytes, kPng, 8) == 0) {
    if (!pngDecoder_) return 0;
    made = IconFromPicture(pngDecoder_(bytes, size));
  } else {
    if (size < 40) return 0;
    const uint32_t headerSize = ReadLe32(bytes);
    const auto width = int32_t(ReadLe32(bytes + 4));
    const auto doubled = int32_t(ReadLe32(bytes + 8));
    const uint32_t bpp = uint32_t(bytes[14]) | (uint32_t(bytes[15]) << 8);
    const uint32_t compression = ReadLe32(bytes + 16);
    const int32_t height = doubled / 2;
    if (headerSize < 40 || headerSize > size || width <= 0 || height <= 0 || width > kMaxIconSide ||
        height > kMaxIconSide || (bpp != 32 && bpp != 24) || compression != BI_RGB) {
      return 0;
    }
    const size_t stride = ((size_t(width) * bpp + 31) / 32) * 4;
    const size_t maskStride = ((size_t(width) + 31) / 32) * 4;
    const size_t colorBytes = stride * size_t(height);
    if (size - headerSize < colorBytes) return 0;
    const uint8_t* colors = bytes + headerSize;
    const bool hasMask = size - headerSize - colorBytes >= maskStride * size_t(height);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    bool anyAlpha = false;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = colors + size_t(height - 1 - y) * stride;
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + size_t(x) * (bpp / 8);
        const uint32_t alpha = bpp == 32 ? p[3] : 0;
        anyAlpha = anyAlpha || alpha != 0;
        pixels[size_t(y) * size_t(width) + size_t(x)] =
            (alpha << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      }
    }
    if (anyAlpha) {
      made = IconFromPicture(MakeIcon(uint32_t(width), uint32_t(height), std::move(pixels)));
    } else {
      std::vector<uint8_t> mask(pixels.size(), 0);
      if (hasMask) {
        const uint8_t* maskRows = colors + colorBytes;
        for (int32_t y = 0; y < height; ++y) {
          const uint8_t* row = maskRows + size_t(height - 1 - y) * maskStride;
          for (int32_t x = 0; x < width; ++x) {
            mask[size_t(y) * size_t(width) + size_t(x)] = (row[x / 8] >> (7 - x % 8)) & 1;
          }
        }
      }
      made = IconFromMask(uint32_t(width), uint32_t(height), std::move(pixels), std::move(mask));
    }
  }
  if (Icon* icon = FindAs<Icon>(made)) {
    icon->drawWidth = cx;
    icon->drawHeight = cy;
  }
  return made;
}

ObjectHandle Graphics::LoadImage(uint32_t id, uint32_t type, int32_t cx, int32_t cy, uint32_t flags) {
  const int key = -1000000 - int(id % 100000) * 4 - int(type & 3);
  if (flags & LR_SHARED) {
    auto it = stock_.find(key);
    if (it != stock_.end()) return it->second;
  }
  if (!imageLoader_ || (type != IMAGE_ICON && type != IMAGE_CURSOR)) return 0;
  IconHandle picture = imageLoader_(id, type);
  if (!picture) return 0;
  auto icon = std::make_shared<Icon>();
  icon->picture = std::move(picture);
  icon->drawWidth = cx;
  icon->drawHeight = cy;
  icon->stock = (flags & LR_SHARED) != 0;
  const ObjectHandle handle = Add(icon);
  if (icon->stock) stock_[key] = handle;
  return handle;
}

void Graphics::DrawIconPixels(Context& dc, int32_t x, int32_t y, const Icon& icon, int32_t cx, int32_t cy,
                              uint32_t flags) {
  Surface s;
  if (!SurfaceOf(dc, s) || cx <= 0 || cy <= 0) return;
  const ArgbIcon& picture = *icon.picture;
  const auto sw = int32_t(picture.Width());
  const auto sh = int32_t(picture.Height());
  const POINT o = dc.Origin();
  const std::vector<RECT> clip = ClipOf(dc, s);
  if (icon.hasAlpha) {
    if (!(flags & DI_IMAGE)) return;
    std::vector<uint32_t> pixels = picture.Pixels();
    for (uint32_t& p : pixels) p = Premultiply(p);
    pixels = ResamplePixels(pixels, sw, sh, cx, cy, true);
    WriteArea(s, clip, x + o.x, y + o.y, cx, cy, pixels, [](uint32_t d, uint32_t p) { return Over(d, p); });
    return;
  }
  const std::vector<uint32_t> colors = ResamplePixels(picture.Pixels(), sw, sh, cx, cy, false);
  std::vector<uint32_t> mask(icon.mask.begin(), icon.mask.end());
  mask = ResamplePixels(mask, sw, sh, cx, cy, false);
  std::vector<uint32_t> combined(colors.size());
  for (size_t i = 0; i < combined.size(); ++i) combined[i] = (mask[i] ? 0x01000000u : 0u) | colors[i];
  WriteArea(s, clip, x + o.x, y + o.y, cx, cy, combined, [flags](uint32_t d, uint32_t p) {
    uint32_t out = d;
    if (flags & DI_MASK) out = (p >> 24) ? out : 0;
    if (flags & DI_IMAGE) out = (flags & DI_MASK) ? out ^ (p & 0x00FFFFFF) : p & 0x00FFFFFF;
    return out & 0x00FFFFFF;
  });
}

bool Graphics::DrawIconEx(ObjectHandle dc, int32_t x, int32_t y, ObjectHandle icon, int32_t cx, int32_t cy,
                          uint32_t /*step*/, ObjectHandle background, uint32_t flags) {
  Context* c = FindDc(dc);
  const Icon* i = FindAs<Icon>(icon);
  if (!c || !i) return false;
  const int32_t w = cx ? cx : (i->drawWidth ? i->drawWidth : int32_t(i->picture->Width()));
  const int32_t h = cy ? cy : (i->drawHeight ? i->drawHeight : int32_t(i->picture->Height()));
  if (background) FillRect(dc, RECT{x, y, x + w, y + h}, background);
  DrawIconPixels(*c, x, y, *i, w, h, flags ? flags : DI_NORMAL);
  return true;
}

ObjectHandle Graphics::ImageListCreate(int32_t cx, int32_t cy, uint32_t flags, int /*initial*/, int /*grow*/) {
  if (cx <= 0 || cy <= 0 || cx > kMaxIconSide || cy > kMaxIconSide) return 0;
  auto list = std::make_shared<ImageList>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  return Add(list);
}

bool Graphics::ImageListDestroy(ObjectHandle list) { return FindAs<ImageList>(list) && Remove(list); }

int Graphics::ImageListReplaceIcon(ObjectHandle list, int index, ObjectHandle icon) {
  ImageList* l = FindAs<ImageList>(list);
  const Icon* i = FindAs<Icon>(icon);
  if (!l || !i || index < -1 || index >= int(l->images.size())) return -1;
  // A copy, so that the caller may destroy its icon.
  auto copy = std::make_shared<Icon>();
  copy->picture = i->picture;
  copy->hasAlpha = i->hasAlpha;
  copy->mask = i->mask;
  if (index == -1) {
    l->images.push_back(copy);
    return int(l->images.size()) - 1;
  }
  l->images[size_t(index)] = copy;
  return index;
}

COLORREF Graphics::ImageListSetBkColor(ObjectHandle list, COLORREF color) {
  ImageList* l = FindAs<ImageList>(list);
  if (!l) return CLR_NONE;
  return std::exchange(l->background, color == CLR_NONE ? CLR_NONE : color & 0xFFFFFF);
}

int Graphics::ImageListCount(ObjectHandle list) const {
  const ImageList* l = FindAs<ImageList>(list);
  return l ? int(l->images.size()) : 0;
}

bool Graphics::ImageListIconSize(ObjectHandle list, int32_t* cx, int32_t* cy) const {
  const ImageList* l = FindAs<ImageList>(list);
  if (!l) return false;
  if (cx) *cx = l->cx;
  if (cy) *cy = l->cy;
  return true;
}

bool Graphics::ImageListDraw(ObjectHandle list, int index, ObjectHandle dc, int32_t x, int32_t y, uint32_t style) {
  const ImageList* l = FindAs<ImageList>(list);
  Context* c = FindDc(dc);
  if (!l || !c || index < 0 || index >= int(l->images.size())) return false;
  if (l->background != CLR_NONE && !(style & ILD_TRANSPARENT)) {
    FillColor(*c, RECT{x, y, x + l->cx, y + l->cy}, l->background);
  }
  DrawIconPixels(*c, x, y, *l->images[size_t(index)], l->cx, l->cy, DI_NORMAL);
  return true;
}

}  // namespace bh::platform
