#pragma once
// Text composed in a buffer the caller owns, cut at its end: what a crash
// handler can use where formatting must neither allocate nor overrun.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bh {

class BoundedText {
 public:
  BoundedText(char* buffer, size_t capacity) noexcept : buffer_(buffer), capacity_(capacity) {}

  // Each appends as much as fits; Cut() tells whether anything was lost.
  BoundedText& Append(std::string_view text) noexcept;
  BoundedText& Append(char c) noexcept { return Append(std::string_view(&c, 1)); }
  BoundedText& AppendDecimal(uint64_t value) noexcept;
  // Sixteen lower-case hexadecimal digits with leading zeros.
  BoundedText& AppendHex16(uint64_t value) noexcept;

  std::string_view View() const noexcept { return std::string_view(buffer_, length_); }
  size_t Length() const noexcept { return length_; }
  bool Cut() const noexcept { return cut_; }
  // Adds a NUL after the text when there is room (or over its last byte).
  const char* CString() noexcept;

 private:
  char* buffer_;
  size_t capacity_;
  size_t length_ = 0;
  bool cut_ = false;
};

}  // namespace bh
