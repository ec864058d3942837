// Request heads: the scanner finds the end of a head in bytes that arrive in
// pieces; the head it finds goes through the parser and the body framing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/http/HttpHeadScanner.h"
#include "net/http/HttpRequestHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets how many bytes arrive at a time.
  const size_t step = size_t(data[0] % 16) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  bh::HttpHeadScanner scanner;
  auto result = bh::HttpHeadScanner::Result::NeedMore;
  size_t seen = 0;
  while (result == bh::HttpHeadScanner::Result::NeedMore && seen < bytes.size()) {
    seen = std::min(bytes.size(), seen + step);
    result = scanner.Scan(bytes.substr(0, seen));
  }
  if (result != bh::HttpHeadScanner::Result::Done) return 0;
  if (scanner.HeadEnd() > seen || scanner.HeadBegin() + 4 > scanner.HeadEnd()) std::abort();
  bh::HttpRequestHead head;
  if (bh::ParseRequestHead(bytes.substr(scanner.HeadBegin(), scanner.HeadLength()), head)) return 0;
  bh::DecideBodyFraming(head);
  return 0;
}
