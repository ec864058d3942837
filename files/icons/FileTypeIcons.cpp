#include "files/icons/FileTypeIcons.h"

#include "files/icons/EmbeddedIconFile.h"
#include "files/icons/EmbeddedImages.h"
#include "files/icons/IconSizes.h"
#include "image/IconDib.h"
#include "image/ImageDecodeException.h"

namespace bh {
namespace {

// Tries of the embedded picture before the blank icon is kept for good.
constexpr uint32_t kFirstEmbeddedAttempt = 10;
constexpr uint32_t kLastAttempt = 19;

// IconDibPixel gives 0xAABBGGRR.
uint32_t ToArgb(uint32_t abgr) {
  return (abgr & 0xFF00FF00u) | ((abgr & 0xFFu) << 16) | ((abgr >> 16) & 0xFFu);
}

}  // namespace

platform::IconHandle MakeIconFromDib(std::string_view dib) {
  const ImageSize size = IconDibSize(dib);
  if (size.width == 0 || size.height == 0) return nullptr;
  const uint64_t needed = 40 + uint64_t(size.width) * size.height * 4;
  if (dib.size() < needed) return nullptr;
  std::vector<uint32_t> pixels;
  pixels.reserve(size_t(size.width) * size.height);
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) pixels.push_back(ToArgb(IconDibPixel(dib, x, y)));
  }
  return platform::MakeIcon(size.width, size.height, std::move(pixels));
}

const std::map<uint32_t, uint32_t>& IconAliases() {
  static const std::map<uint32_t, uint32_t> aliases = {
      {0xc279687cu, HashName("refresh")},
      {HashName("preferences"), HashName("settings")},
      {HashName("connect"), HashName("start")},
      {HashName("disconnect"), HashName("stop")},
      {0x30f88884u, HashName("undo")},
      {HashName("apply"), HashName("ok")},
      {HashName("accept"), HashName("ok")},
      {HashName("yes"), HashName("ok")},
      {HashName("no"), HashName("cancel")},
      {HashName("sort-up"), HashName("up")},
      {HashName("sort-down"), HashName("down")},
      {HashName("show"), HashName("up")},
      {HashName("hide"), HashName("down")},
      {HashName("??"), HashName("blank")},
      {HashName("exclude"), HashName("remove")},
      {HashName("files"), HashName("folder")},
      {HashName("folderup"), HashName("up")},
      {HashName("information"), HashName("dialog-info")},
      {HashName("question"), HashName("dialog-question")},
      {HashName("warning"), HashName("dialog-warning")},
      {HashName("error"), HashName("dialog-error")},
  };
  return aliases;
}

FileTypeIcons::FileTypeIcons(const EmbeddedImageSource& images) : images_(images) {}

FileTypeIcons& FileTypeIcons::Process() {
  static FileTypeIcons* icons = new FileTypeIcons(ProcessEmbeddedImages());
  return *icons;
}

void FileTypeIcons::RegisterIconResource(uint32_t id, uint32_t number) { resources_[id] = number; }

IconImage FileTypeIcons::GetIcon(uint32_t id, uint32_t size) {
  if (firstCall_) {
    // The blank icon is made at every size up front.
    firstCall_ = false;
    for (uint32_t each : kIconSizes) Blank(each);
  }
  const uint32_t s = PickIconSize(size);
  Entry& entry = cache_[{id, s}];
  if (entry.image.IsMade()) return entry.image;

  if (const auto resource = resources_.find(id);
      resource != resources_.end() && (resource->second & 0xFFFF) != 0 && loadResource_) {
    IconImage loaded = loadResource_(resource->second & 0xFFFF, s);
    if (loaded.icon) {
      entry.image = IconImage{loaded.icon, int32_t(s), int32_t(s)};
      return entry.image;
    }
  }

  // The desktop here has no icons of its own to ask for "file", "folder"
  // and "openfolder": they come from the embedded pictures like the rest.
  if (entry.attempts > kLastAttempt) {
    if (!entry.image.IsMade() && id != kBlankIconId) entry.image = Blank(s);
    return entry.image;
  }
  entry.attempts = entry.attempts >= kFirstEmbeddedAttempt ? entry.attempts + 1 : kFirstEmbeddedAttempt;

  const std::string data = LoadEmbeddedIconFile(images_, id, s);
  if (data.empty()) {
    if (const auto alias = IconAliases().find(id); alias != IconAliases().end()) {
      // Map entries stay where they are while others are added.
      entry.image = GetIcon(alias->second, s);
      return entry.image;
    }
    return id == kBlankIconId ? IconImage{} : Blank(s);
  }
  std::string dib;
  try {
    dib = PngToIconDib(data);
  } catch (const ImageDecodeException&) {
    dib.clear();
  }
  if (dib.empty()) return id == kBlankIconId ? IconImage{} : Blank(s);
  const ImageSize picture = IconDibSize(dib);
  platform::IconHandle icon = MakeIconFromDib(dib);
  if (!icon) {
    if (id != kBlankIconId) return Blank(s);
    entry.image = IconImage{nullptr, int32_t(picture.width), int32_t(picture.height)};
    return entry.image;
  }
  entry.image = IconImage{std::move(icon), int32_t(picture.width), int32_t(picture.height)};
  return entry.image;
}

}  // namespace bh
