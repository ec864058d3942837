#pragma once
// What the HTTP client sends: the request head record that the exchange
// hands to the codec, the completion of a request's headers from the parts
// of its address, and the text of the request head.
#include <cstdint>
#include <string>

#include "core/object/PropertyMap.h"

namespace bh {

struct Url;

// The method that sends `target` as the whole request head, untouched.
inline constexpr const char* kRawRequestMethod = "_raw_req";

struct RequestHead {
  std::string method;
  std::string target;          // in raw mode the whole head text
  std::string hostValue;       // empty: no "Host" header is set
  uint32_t version = 0;        // times 100
  PropertyMap headers;         // name -> value, written in key order
  uint64_t contentLength = 0;  // 0 or all bits set: none announced

  // The all-empty head means that no further request follows.
  bool IsEmpty() const noexcept {
    return method.empty() && target.empty() && hostValue.empty() && version == 0 && headers.empty() &&
           contentLength == 0;
  }
};

// The caller's headers completed from the address: "Authorization" (Basic)
// from its user and password, "Cookie" from its cookie part, and the lines
// of its header part (which also drops "User-Agent" unless a line sets it).
// The address parts pass through UrlCookieHeaderValue and UrlHeaderLines, so
// no line break reaches the head from there.
PropertyMap BuildRequestHeaders(PropertyMap headers, const Url& url);

// The bytes of the head; sets "Content-Length" and "Host" in `head` first.
// Outside raw mode a header whose name is not a token is left out, control
// bytes other than a tab are dropped from values, and blanks and control
// bytes in the method and target are percent-encoded, so caller-supplied
// text can neither add lines nor end the head early.
std::string BuildRequestText(RequestHead& head);

}  // namespace bh
