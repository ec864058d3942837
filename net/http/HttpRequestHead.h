#pragma once
// A parsed HTTP/1.x request head and the framing of the body that follows it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "net/NetError.h"

namespace bh {

struct HttpRequestHead {
  std::string method;  // ASCII letters upper-cased
  std::string path;    // the target as sent; control bytes become "_"
  std::string host;    // control bytes become "_"; empty when absent
  uint32_t version = 100;  // 100 or 110
  std::map<std::string, std::string> headers;  // names lower-cased
  int64_t contentLength = -1;

  // The value of a header by its lower-case name, or nullptr.
  const std::string* Find(std::string_view lowerName) const;
};

// Why a request cannot be read: the code the connection ends with (0: no
// fault) and the status of the reply that refuses it before the connection
// closes, or 0 when it closes without a reply.
struct HttpRequestFault {
  uint32_t status = 0;
  NetErrorCode code = 0;
  explicit operator bool() const noexcept { return code != 0; }
};

// Reads the head text (without its final empty line; the lines end with CR
// LF, bare CR and LF having been refused by the scanner). A request line
// that cannot be read gives the empty record, for the receiver to judge.
// Header lines that would be read differently by other HTTP parsers
// (folded lines, blanks before the colon, lines without a colon, a repeated
// or unreadable Content-Length) refuse the request with 400.
HttpRequestFault ParseRequestHead(std::string_view headText, HttpRequestHead& head);

enum class BodyFraming { None, Length, Chunked };

struct HttpBodyFraming {
  BodyFraming kind = BodyFraming::None;
  int64_t length = 0;  // for BodyFraming::Length
  HttpRequestFault fault;
};

// The framing of the request body by RFC 9112 section 6: chunked when the
// only transfer coding is chunked, else the Content-Length, else none. Any
// other transfer coding gives 501; a Transfer-Encoding together with a
// Content-Length, or in an HTTP/1.0 request, gives 400.
HttpBodyFraming DecideBodyFraming(const HttpRequestHead& head);

}  // namespace bh
