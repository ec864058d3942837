// The control files of a page folder: "0_type.txt" and "0_protection.txt".
#include <cstdint>
#include <string_view>

#include "web/site/library/FolderMachinery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bh::library::ParseTypeFile(text);
  bh::library::ParseProtectionFile(text);
  return 0;
}
