#include "files/path/FileTypeKey.h"

#include <string>

#include "core/object/HashName.h"
#include "files/path/ComponentPath.h"

namespace bh {

Value FileTypeKey(std::string_view name) {
  const std::string_view extension = FindFileExtension(name);
  if (extension.empty()) return Value(BH_ID("file"));
  return Value(std::string(extension));
}

}  // namespace bh
