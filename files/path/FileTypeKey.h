#pragma once
// The key under which file types (MIME types, icons) are kept for a name.
#include <string_view>

#include "core/object/Value.h"

namespace bh {

// The extension with its dot as a String, or for a name without one the
// UInt32 id HashName("file").
Value FileTypeKey(std::string_view name);

}  // namespace bh
