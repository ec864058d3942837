#pragma once
// The control panel's icons by name: a caller turns an icon name into its
// id with HashName and asks for that id at a pixel size. The icon comes
// from the first source that has it: an icon resource registered for the
// id, the program's embedded pictures, an alias to another id, and last
// the icon named "blank". Sizes are first picked from the ladder of
// IconSizes.h; every answer is kept for the life of the process.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "core/object/HashName.h"
#include "files/icons/IconImage.h"

namespace bh {

class EmbeddedImageSource;

inline constexpr uint32_t kBlankIconId = HashName("blank");
inline constexpr uint32_t kFileIconId = HashName("file");
inline constexpr uint32_t kFolderIconId = HashName("folder");
inline constexpr uint32_t kOpenFolderIconId = HashName("openfolder");
inline constexpr uint32_t kAppIconId = HashName("brindlehost");
// The resource number of the application's icon.
inline constexpr uint32_t kAppIconResource = 101;

// Loads icon resource `number` at a size; an empty image when it has none.
using IconResourceLoader = std::function<IconImage(uint32_t number, uint32_t size)>;

// The icon made from a 32-bit icon image (image/IconDib.h); null when the
// image holds no picture.
platform::IconHandle MakeIconFromDib(std::string_view dib);

class FileTypeIcons {
 public:
  explicit FileTypeIcons(const EmbeddedImageSource& images);
  FileTypeIcons(const FileTypeIcons&) = delete;
  FileTypeIcons& operator=(const FileTypeIcons&) = delete;

  // The process's icons, from the program's embedded pictures.
  static FileTypeIcons& Process();
  static IconImage Get(uint32_t id, uint32_t size) { return Process().GetIcon(id, size); }

  // The width and height answered are those of the icon made, which may be
  // smaller than asked for: pictures are stored in a few sizes only. Damaged
  // embedded data throws the stream's exceptions; the request may be made
  // again.
  IconImage GetIcon(uint32_t id, uint32_t size);

  // The id is served by resource `number` from now on (for sizes not made
  // yet); a second call replaces the number.
  void RegisterIconResource(uint32_t id, uint32_t number);
  // Where resources come from; until the window system's resources exist
  // there is none, and registered resources are skipped.
  void SetIconResourceLoader(IconResourceLoader loader) { loadResource_ = std::move(loader); }

 private:
  struct Entry {
    IconImage image;
    uint32_t attempts = 0;
  };

  IconImage Blank(uint32_t size) { return GetIcon(kBlankIconId, size); }

  const EmbeddedImageSource& images_;
  std::map<std::pair<uint32_t, uint32_t>, Entry> cache_;
  std::map<uint32_t, uint32_t> resources_;
  IconResourceLoader loadResource_;
  bool firstCall_ = true;
};

// The aliases among icon names: an id without a picture of its own and an
// entry here gets its target's icon.
const std::map<uint32_t, uint32_t>& IconAliases();

}  // namespace bh
