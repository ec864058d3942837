#include "base/numbers/NumberTextValue.h"

#include <cstdint>

#include "base/text/NumberText.h"

namespace bh {

namespace {

bool IsHexDigit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Value ParseNumberText(const char* begin, const char* end) {
  const std::string_view text(begin, static_cast<size_t>(end - begin));
  const Value asText{text};

  if (text.size() >= 3 && text.size() <= 18 && text[0] == '0' && text[1] == 'x') {
    for (size_t i = 2; i < text.size(); ++i)
      if (!IsHexDigit(text[i])) return asText;
    return Value(static_cast<unsigned long long>(ParseHex64(text.substr(2))));
  }

  // From the last byte to the first: each digit is worth its place value.
  uint64_t accumulator = 0;
  uint64_t place = 1;
  bool fraction = false;
  uint64_t numerator = 0;
  uint64_t denominator = 1;
  bool negative = false;
  for (size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (place == 0) return asText;
      uint64_t product;
      if (__builtin_mul_overflow(static_cast<uint64_t>(c - '0'), place, &product) ||
          __builtin_add_overflow(accumulator, product, &accumulator))
        return asText;
      if (__builtin_mul_overflow(place, uint64_t{10}, &place)) place = 0;
    } else if (c == '.' && !fraction && place > 1) {
      fraction = true;
      numerator = accumulator;
      denominator = place;
      accumulator = 0;
      place = 1;
    } else if (c == '-' && i == 0) {
      negative = true;
    } else {
      return asText;
    }
  }

  if (fraction) {
    const double value = static_cast<double>(numerator) / static_cast<double>(denominator) +
                         static_cast<double>(accumulator);
    return Value(negative ? 0.0 - value : value);
  }
  if (!negative) {
    if (accumulator <= UINT32_MAX) return Value(static_cast<uint32_t>(accumulator));
    return Value(static_cast<unsigned long long>(accumulator));
  }
  constexpr uint64_t kInt32Magnitude = uint64_t{1} << 31;
  constexpr uint64_t kInt64Magnitude = uint64_t{1} << 63;
  if (accumulator == kInt32Magnitude) return Value(INT32_MIN);
  if (accumulator < kInt32Magnitude) return Value(static_cast<int32_t>(0 - static_cast<int64_t>(accumulator)));
  if (accumulator == kInt64Magnitude) return Value(static_cast<long long>(INT64_MIN));
  if (accumulator < kInt64Magnitude) return Value(static_cast<long long>(0 - static_cast<int64_t>(accumulator)));
  return asText;
}

}  // namespace bh
