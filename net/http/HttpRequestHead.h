#pragma once
// A parsed HTTP/1.x request head and the framing of the body that follows it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/NetError.h"

namespace bh {

struct HttpRequestHead {
  std::string method;  // ASCII letters upper-cased
  std::string path;    // the target as sent; control bytes become "_"
  std::string host;    // control bytes become "_"; empty when absent
  uint32_t version = 100;  // 100 or 110
  int64_t contentLength = -1;

  // The value of a header by its lower-case name, or nothing. Of a name
  // sent on several lines the last line counts: a later line replaces an
  // earlier one, by design. The framing fields are the exceptions, read
  // where framing is decided: Transfer-Encoding lines form one list, and a
  // second Content-Length or Host line refuses the request.
  std::optional<std::string_view> Find(std::string_view lowerName) const noexcept;
  // How many lines carry the name.
  size_t Count(std::string_view lowerName) const noexcept;
  // Calls visit(value) for each line of the name, in the order sent.
  template <typename Visit>
  void ForEachValue(std::string_view lowerName, Visit&& visit) const {
    for (const Field& field : fields_) {
      if (NameOf(field) == lowerName) visit(ValueOf(field));
    }
  }
  // Calls visit(name, value) for every header line, in the order sent.
  template <typename Visit>
  void ForEachHeader(Visit&& visit) const {
    for (const Field& field : fields_) visit(NameOf(field), ValueOf(field));
  }
  // Appends a header line as the parser would store it (the name is
  // lower-cased); for heads made by hand.
  void Add(std::string_view name, std::string_view value);

 private:
  friend struct HttpRequestHeadParser;

  // Where a header line's name and value lie in text_.
  struct Field {
    uint32_t nameAt = 0;
    uint32_t nameLength = 0;
    uint32_t valueAt = 0;
    uint32_t valueLength = 0;
  };
  std::string_view NameOf(const Field& field) const noexcept {
    return std::string_view(text_).substr(field.nameAt, field.nameLength);
  }
  std::string_view ValueOf(const Field& field) const noexcept {
    return std::string_view(text_).substr(field.valueAt, field.valueLength);
  }

  // The head as received, with the header names lower-cased in place; the
  // fields are offsets into it, so a copy of the record stays valid.
  std::string text_;
  std::vector<Field> fields_;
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
// LF, bare CR and LF having been refused by the scanner) in one pass. A
// request line that cannot be read gives the empty record, for the
// receiver to judge. Header lines that would be read differently by other
// HTTP parsers (folded lines, blanks before the colon, lines without a
// colon, a value holding NUL, a repeated or unreadable Content-Length)
// refuse the request with 400, as do an HTTP/1.1 request without a Host
// and any request with more than one (RFC 9112 section 3.2). Values lose
// the spaces and tabs around them (RFC 9110 section 5.5), nothing else.
HttpRequestFault ParseRequestHead(std::string_view headText, HttpRequestHead& head);

enum class BodyFraming { None, Length, Chunked };

struct HttpBodyFraming {
  BodyFraming kind = BodyFraming::None;
  int64_t length = 0;  // for BodyFraming::Length
  HttpRequestFault fault;
};

// The framing of the request body by RFC 9112 section 6: chunked when the
// only transfer coding is chunked, else the Content-Length, else none. Any
// other transfer coding gives 501; a coding that is no token, a
// Transfer-Encoding together with a Content-Length, or in an HTTP/1.0
// request, gives 400.
HttpBodyFraming DecideBodyFraming(const HttpRequestHead& head);

// The text without the spaces and tabs around it (RFC 9110's OWS).
std::string_view TrimOptionalWhitespace(std::string_view text) noexcept;

}  // namespace bh
