// Dates as HTTP headers and feeds write them.
#include <cstdint>
#include <string_view>

#include "base/text/TextSpan.h"
#include "base/time/DateParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bh::ParseHttpDate(bh::TextSpan(text));
  bh::ParseIsoDateTime(bh::TextSpan(text));
  return 0;
}
