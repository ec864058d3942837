#pragma once
// Names from users and the network (page and folder names, uploads, user
// names, request path segments) made into names every file system accepts,
// and identifiers for generated HTML. Limits count bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/path/ComponentPath.h"

namespace bh {

// The limit every caller passes for folder and file names.
inline constexpr size_t kSafeNameLimit = 253;

// Control bytes and invalid UTF-8 become "_", blanks around the name go,
// the name is cut to `maxLength` bytes, a leading or trailing "." or "~" and
// every reserved character (< > | " ? * : / \) become "_". Never empty:
// nothing usable left gives "_".
std::string MakeSafeFileName(std::string name, size_t maxLength);
// The same, but a name that must be cut keeps its extension whole.
// `maxLength` is at least 12.
std::string TruncateFileName(std::string name, size_t maxLength);
std::vector<std::string> MakeSafeFileNames(std::vector<std::string> names, size_t maxLength);
// A leading drive component (a letter and ':') unchanged, the folders through
// MakeSafeFileName and the last component through TruncateFileName.
ComponentPath MakeSafePath(ComponentPath path, size_t maxFolderLength, size_t maxFileLength);
// ASCII letters, digits and "_" only (every other byte becomes "_"), at most
// 64 bytes.
std::string MakeIdentifier(std::string_view text);

}  // namespace bh
