// A page folder's version record and settings.txt as the library reads
// them into its page information: the input is split at the first NUL byte
// into the version text and the settings text.
#include <cstdint>
#include <string_view>

#include "web/site/RecordText.h"
#include "web/site/library/FolderMachinery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\0');
  const std::string_view version = text.substr(0, split);
  const std::string_view settings = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  bh::library::BuildPageInfoMap(version, settings);
  bh::ParseRecordText(text);
  bh::ParseNameValueLines(text);
  bh::library::ParseCurrentVersion(text);
  return 0;
}
