#pragma once
// Finds the end of an HTTP/1.x head in bytes that arrive piece by piece. It
// remembers how far it has looked, so each byte is examined once however the
// head is split, and it enforces RFC 9112's line rules as it goes: a CR not
// followed by LF, or an LF not preceded by CR, is refused rather than read
// the way some other parser might read it.
#include <cstddef>
#include <string_view>

namespace bh {

class HttpHeadScanner {
 public:
  // More bytes than this without a complete head end the connection.
  static constexpr size_t kMaxHeadBytes = 65536;

  enum class Result { NeedMore, Done, BareLineBreak, Overflow };

  // Scans `buffered`, all bytes received so far for this head (the same
  // bytes as before plus new ones).
  Result Scan(std::string_view buffered) noexcept;

  // After Done: the head text (from the request line up to, not including,
  // the final empty line) is buffered.substr(HeadBegin(), HeadLength());
  // HeadEnd() bytes belong to the head, including empty lines before it.
  size_t HeadBegin() const noexcept { return headBegin_; }
  size_t HeadLength() const noexcept { return headEnd_ - 4 - headBegin_; }
  size_t HeadEnd() const noexcept { return headEnd_; }

 private:
  size_t scanned_ = 0;
  size_t headBegin_ = 0;  // after empty lines sent before the request line
  size_t headEnd_ = 0;
};

}  // namespace bh
