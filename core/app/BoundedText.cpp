#include "core/app/BoundedText.h"

#include <cstring>

namespace bh {

BoundedText& BoundedText::Append(std::string_view text) noexcept {
  size_t n = text.size();
  if (n > capacity_ - length_) {
    n = capacity_ - length_;
    cut_ = true;
  }
  if (n) std::memcpy(buffer_ + length_, text.data(), n);
  length_ += n;
  return *this;
}

BoundedText& BoundedText::AppendDecimal(uint64_t value) noexcept {
  char digits[20];
  size_t n = 0;
  do {
    digits[sizeof digits - 1 - n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  return Append(std::string_view(digits + sizeof digits - n, n));
}

BoundedText& BoundedText::AppendHex16(uint64_t value) noexcept {
  static constexpr char kDigits[] = "0123456789abcdef";
  char digits[16];
  for (int i = 15; i >= 0; --i) {
    digits[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  return Append(std::string_view(digits, 16));
}

const char* BoundedText::CString() noexcept {
  if (capacity_ == 0) return "";
  if (length_ == capacity_) {
    --length_;
    cut_ = true;
  }
  buffer_[length_] = '\0';
  return buffer_;
}

}  // namespace bh
