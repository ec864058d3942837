#pragma once
// The icon of a file by its extension, without ever blocking the main
// thread: the picture for an extension is made on a worker of the
// application's pool, one at a time in the whole process, and until it is
// in the cache the caller gets the generic "file" icon. Callers are not
// told when it arrives; they see it the next time they ask.
//
// The desktop's icon for an extension is found through the extension's
// MIME type: text, pictures, sound, video and archives have pictures of
// their own among the embedded icons, everything else is shown as a file.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "files/icons/IconImage.h"

namespace bh {

class EmbeddedImageSource;
class FileTypeIcons;

// The embedded icon name for an extension (lower case, without its dot),
// such as "file-image"; "file" for types without a picture of their own.
std::string ExtensionIconName(const std::string& extension);

class ExtensionIcons {
 public:
  ExtensionIcons(FileTypeIcons& icons, const EmbeddedImageSource& images) : icons_(icons), images_(images) {}
  ExtensionIcons(const ExtensionIcons&) = delete;
  ExtensionIcons& operator=(const ExtensionIcons&) = delete;

  static ExtensionIcons& Process();

  // `extension` with or without its dot, in any case.
  IconImage GetFileIconForName(std::string_view extension, uint32_t size);

  // Whether a picture is being made.
  bool QuestionInFlight() const { return state_->inFlight; }

 private:
  struct Entry {
    IconImage image;
    uint32_t attempts = 0;
  };
  // Shared with the answer that is on its way.
  struct State {
    std::map<std::pair<std::string, uint32_t>, Entry> cache;
    bool inFlight = false;
  };
  void Ask(const std::string& text, uint32_t size);

  FileTypeIcons& icons_;
  const EmbeddedImageSource& images_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline IconImage GetFileIconForName(std::string_view extension, uint32_t size) {
  return ExtensionIcons::Process().GetFileIconForName(extension, size);
}

}  // namespace bh
