// Record texts and name-value lines; a parsed record formats and parses
// again without failing.
#include <cstdint>
#include <string_view>

#include "web/site/RecordText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bh::PropertyMap record = bh::ParseRecordText(text);
  bh::ParseRecordText(bh::FormatRecordText(record));
  bh::ParseNameValueLines(text);
  return 0;
}
