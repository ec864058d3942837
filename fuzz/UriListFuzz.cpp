// Dropped-file lists from other programs: any bytes give local paths that
// start with "/" and hold no NUL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "winsys/window/UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  for (const std::u16string& path : bh::platform::LocalPathsOfUriList(list)) {
    if (path.empty() || path[0] != u'/') std::abort();
    if (path.find(u'\0') != std::u16string::npos) std::abort();
  }
  return 0;
}
