// Response heads as servers send them: status line and header lines.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/http/client/ResponseHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bh::ResponseHead head = bh::ParseResponseHead(text);
  // An unreadable head is all zero; a readable one has a version.
  if (head.status == 0 && head.version == 0 && (!head.headers.empty() || head.contentLength != 0)) std::abort();
  if (head.version != 0 && head.version != 100 && head.version != 110) std::abort();
  if ((head.status == 204 || head.status == 304 || (head.status >= 100 && head.status <= 199)) &&
      head.contentLength != 0) {
    std::abort();
  }
  (void)bh::HasValidContentLength(head);
  return 0;
}
