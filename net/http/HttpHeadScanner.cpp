#include "net/http/HttpHeadScanner.h"

namespace bh {

HttpHeadScanner::Result HttpHeadScanner::Scan(std::string_view buffered) noexcept {
  if (headEnd_ != 0) return Result::Done;
  while (scanned_ < buffered.size()) {
    if (scanned_ >= kMaxHeadBytes) return Result::Overflow;
    const size_t i = scanned_;
    const char c = buffered[i];
    if (c == '\r') {
      if (i + 1 == buffered.size()) return Result::NeedMore;  // look again with its successor
      if (buffered[i + 1] != '\n') return Result::BareLineBreak;
      if (i + 2 > kMaxHeadBytes) return Result::Overflow;
      scanned_ = i + 2;
      // RFC 9112 section 2.2: empty lines before the request line are ignored.
      if (i == headBegin_) {
        headBegin_ = scanned_;
        continue;
      }
      if (i >= headBegin_ + 2 && buffered[i - 2] == '\r' && buffered[i - 1] == '\n') {
        headEnd_ = scanned_;
        return Result::Done;
      }
      continue;
    }
    if (c == '\n') return Result::BareLineBreak;
    ++scanned_;
  }
  return Result::NeedMore;
}

}  // namespace bh
