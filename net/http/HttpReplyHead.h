#pragma once
// What a handler passes to SendReply, and its text on the wire.
#include <cstdint>
#include <map>
#include <string>

namespace bh {

// Whether the connection may compress this reply's body. Precoded: not
// compressed either, and the body is already in the coding that the
// handler's "Content-Encoding" names (a relay passing a coded reply on), so
// that header stays; otherwise a handler's "Content-Encoding" is dropped.
enum class ReplyCompression { Allowed, Forbidden, Precoded };

struct HttpReplyHead {
  uint32_t status = 200;
  uint32_t version = 0;  // 100 or 110; 0 stands for the request's version
  // Header lines go out in byte order of their names.
  std::map<std::string, std::string> headers;
  int64_t contentLength = -1;  // -1: not known in advance
  ReplyCompression compression = ReplyCompression::Allowed;
};

// The status line, the header lines and the empty line. "Content-Length"
// is added from contentLength unless the handler wrote its own. A header
// whose name is not a token, or whose value holds CR, LF or NUL, is left
// out: a value from outside must never start a line of its own (response
// splitting).
std::string FormatReplyHead(const HttpReplyHead& head);
// The same text appended to `out`, so that a caller can put the body behind
// it without another copy.
void AppendReplyHead(const HttpReplyHead& head, std::string& out);

// Whether a header name and value can go out as one line.
bool IsSafeHeaderLine(const std::string& name, const std::string& value) noexcept;

}  // namespace bh
