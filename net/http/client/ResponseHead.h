#pragma once
// The head of one HTTP response as the client sees it: status, version,
// headers under lower-cased names (a header sent more than once becomes a
// list of its values) and the body length the head announces.
#include <cstdint>
#include <string_view>

#include "core/object/PropertyMap.h"

namespace bh {

struct ResponseHead {
  uint32_t status = 0;   // 0 for an unreadable head
  uint32_t version = 0;  // 100 or 110
  PropertyMap headers;
  int64_t contentLength = 0;  // -1 when the head announces none
};

// `text` is the head without its final blank line. Never fails: a head
// whose status line is neither "HTTP" nor "ICY" gives the all-zero record.
ResponseHead ParseResponseHead(std::string_view text);

// Whether the head's "content-length" is absent or one plain decimal
// number. A repeated header, or a value that is not all digits, leaves the
// body's end unknown (RFC 9112 section 6.3), so it is not acceptable.
bool HasValidContentLength(const ResponseHead& head);

}  // namespace bh
