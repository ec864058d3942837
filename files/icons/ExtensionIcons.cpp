#include "files/icons/ExtensionIcons.h"

#include "core/app/ThreadPool.h"
#include "core/object/HashName.h"
#include "files/icons/EmbeddedIconFile.h"
#include "files/icons/EmbeddedImages.h"
#include "files/icons/FileTypeIcons.h"
#include "files/icons/IconSizes.h"
#include "files/types/MimeTypes.h"
#include "image/IconDib.h"
#include "image/ImageDecodeException.h"

namespace bh {
namespace {

// Questions per extension and size before the "file" icon is kept for good.
constexpr uint32_t kMaxAttempts = 10;

bool IsArchiveType(std::string_view type) {
  for (std::string_view archive :
       {"application/zip", "application/x-7z-compressed", "application/vnd.rar", "application/x-rar-compressed",
        "application/x-tar", "application/gzip", "application/x-gzip", "application/x-bzip2",
        "application/x-xz", "application/zstd", "application/x-compressed-tar", "application/x-lzma"}) {
    if (type == archive) return true;
  }
  return false;
}

bool IsTextType(std::string_view type) {
  for (std::string_view text : {"application/json", "application/xml", "application/javascript",
                                "application/x-shellscript", "application/x-yaml"}) {
    if (type == text) return true;
  }
  return false;
}

}  // namespace

std::string ExtensionIconName(const std::string& extension) {
  const std::string type = MimeTypes::Lookup(extension);
  if (type.starts_with("image/")) return "file-image";
  if (type.starts_with("audio/")) return "file-audio";
  if (type.starts_with("video/")) return "file-video";
  if (type.starts_with("text/") || IsTextType(type)) return "file-text";
  if (IsArchiveType(type)) return "file-archive";
  return "file";
}

ExtensionIcons& ExtensionIcons::Process() {
  static ExtensionIcons* icons = new ExtensionIcons(FileTypeIcons::Process(), ProcessEmbeddedImages());
  return *icons;
}

IconImage ExtensionIcons::GetFileIconForName(std::string_view extension, uint32_t size) {
  std::string text(extension);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  if (text.empty() || text == ".") return icons_.GetIcon(kFileIconId, size);
  if (text.front() == '.') text.erase(0, 1);
  // The numbered parts of a split archive.
  if (text.size() == 3 && text[0] == 'r' && text[1] >= '0' && text[1] <= '9' && text[2] >= '0' && text[2] <= '9') {
    text = "rar";
  }
  const uint32_t s = PickIconSize(size);
  Entry& entry = state_->cache[{text, s}];
  if (entry.image.IsMade()) return entry.image;
  if (state_->inFlight) return icons_.GetIcon(kFileIconId, s);
  if (entry.attempts > kMaxAttempts) {
    entry.image = icons_.GetIcon(kFileIconId, s);
    return entry.image;
  }
  state_->inFlight = true;
  ++entry.attempts;
  Ask(text, s);
  return icons_.GetIcon(kFileIconId, s);
}

void ExtensionIcons::Ask(const std::string& text, uint32_t size) {
  // The pictures are constant data of the program (or of the test that
  // made the source, which outlives its questions).
  const EmbeddedImageSource* images = &images_;
  // The handle is dropped: a question is never cancelled.
  GetThreadPool().Post([state = state_, images, text, size]() -> ThreadPool::Result {
    platform::IconHandle icon;
    try {
      const std::string png = LoadEmbeddedIconFile(*images, HashName(ExtensionIconName(text)), size);
      if (!png.empty()) icon = MakeIconFromDib(PngToIconDib(png));
    } catch (const std::exception&) {
      icon = nullptr;  // a damaged picture is no picture
    }
    return [state, text, size, icon] {
      state->inFlight = false;
      if (!icon) return;
      state->cache[{text, size}].image = IconImage{icon, int32_t(size), int32_t(size)};
    };
  });
}

}  // namespace bh
