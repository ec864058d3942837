#include "base/text/NumberText.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

#include "base/text/HexEncode.h"

namespace bh {

namespace {

inline bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Unsigned magnitude of a text of decimal digits, no larger than `limit`.
bool ParseMagnitude(const char* first, const char* last, uint64_t limit, uint64_t& out) noexcept {
  if (first == last) return false;
  uint64_t v = 0;
  for (const char* p = first; p != last; ++p) {
    if (!IsDigit(*p)) return false;
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

template <typename Signed>
Signed ParseSigned(const char* first, const char* last) noexcept {
  using U = std::make_unsigned_t<Signed>;
  const bool negative = first != last && *first == '-';
  if (negative) ++first;
  const uint64_t limit = negative ? uint64_t(U(1) << (sizeof(U) * 8 - 1)) : uint64_t(U(~U(0)) >> 1);
  uint64_t m;
  if (!ParseMagnitude(first, last, limit, m)) return 0;
  return negative ? static_cast<Signed>(U(0) - U(m)) : static_cast<Signed>(m);
}

bool ParseHexDigits(const char* first, const char* last, size_t maxDigits, uint64_t& out) noexcept {
  const size_t n = static_cast<size_t>(last - first);
  if (n == 0 || n > maxDigits) return false;
  uint64_t v = 0;
  for (const char* p = first; p != last; ++p) {
    const int d = HexDigitValue(*p);
    if (d < 0) return false;
    v = (v << 4) | static_cast<unsigned>(d);
  }
  out = v;
  return true;
}

template <typename Signed>
Signed ParseSignedHex(const char* first, const char* last) noexcept {
  using U = std::make_unsigned_t<Signed>;
  constexpr size_t digits = sizeof(U) * 2;
  const bool negative = first != last && *first == '-';
  if (negative) ++first;
  uint64_t m;
  if (!ParseHexDigits(first, last, digits, m)) return 0;
  if (m >> (sizeof(U) * 8 - 1)) return 0;
  return negative ? static_cast<Signed>(-static_cast<Signed>(m)) : static_cast<Signed>(m);
}

std::string Decimal(uint64_t magnitude, bool negative) {
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (negative) *--p = '-';
  return std::string(p, buf + sizeof buf);
}

std::string Hex(uint64_t magnitude, bool negative, HexCase hexCase, unsigned minWidth) {
  const char* digits = hexCase == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = digits[magnitude & 15];
    magnitude >>= 4;
  } while (magnitude);
  if (minWidth <= 32)
    while (static_cast<unsigned>(end - p) < minWidth) *--p = '0';
  if (negative) *--p = '-';
  return std::string(p, end);
}

}  // namespace

uint32_t ParseUInt(const char* first, const char* last) noexcept {
  uint64_t v;
  return ParseMagnitude(first, last, UINT32_MAX, v) ? static_cast<uint32_t>(v) : 0;
}

int32_t ParseInt(const char* first, const char* last) noexcept { return ParseSigned<int32_t>(first, last); }

uint64_t ParseUInt64(const char* first, const char* last) noexcept {
  uint64_t v;
  return ParseMagnitude(first, last, UINT64_MAX, v) ? v : 0;
}

int64_t ParseInt64(const char* first, const char* last) noexcept { return ParseSigned<int64_t>(first, last); }

uint32_t ParseHex32(const char* first, const char* last) noexcept {
  uint64_t v;
  return ParseHexDigits(first, last, 8, v) ? static_cast<uint32_t>(v) : 0;
}

uint64_t ParseHex64(const char* first, const char* last) noexcept {
  uint64_t v;
  return ParseHexDigits(first, last, 16, v) ? v : 0;
}

int32_t ParseHexInt32(const char* first, const char* last) noexcept { return ParseSignedHex<int32_t>(first, last); }
int64_t ParseHexInt64(const char* first, const char* last) noexcept { return ParseSignedHex<int64_t>(first, last); }

double ParseDecimal(const char* first, const char* last, char mark) noexcept {
  if (first == last) return 0;
  const bool negative = *first == '-';
  if (negative) ++first;
  const char* markAt = nullptr;
  for (const char* p = first; p != last; ++p) {
    if (IsDigit(*p)) continue;
    if (*p == mark && !markAt) {
      markAt = p;
      continue;
    }
    return 0;
  }
  const char* intEnd = markAt ? markAt : last;
  // The mark needs at least one digit after it ("5." is refused, ".5" is 0.5).
  if (markAt && markAt + 1 == last) return 0;
  if (!markAt && first == last) return 0;  // a lone '-'
  uint64_t whole = 0;
  if (first != intEnd && !ParseMagnitude(first, intEnd, UINT64_MAX, whole)) return 0;
  uint64_t fraction = 0;
  uint64_t scale = 1;
  if (markAt) {
    const size_t digits = static_cast<size_t>(last - markAt - 1);
    if (digits > 19) return 0;
    for (const char* p = markAt + 1; p != last; ++p) {
      fraction = fraction * 10 + static_cast<unsigned>(*p - '0');
      scale *= 10;
    }
  }
  if (!markAt) {
    if (!negative) return static_cast<double>(whole);
    if (whole >= (uint64_t(1) << 63)) return 0;
    return static_cast<double>(-static_cast<int64_t>(whole));
  }
  const double v = static_cast<double>(whole) + static_cast<double>(fraction) / static_cast<double>(scale);
  return negative ? -v : v;
}

std::string UIntToString(uint32_t value) { return Decimal(value, false); }

std::string IntToString(int32_t value) {
  const bool negative = value < 0;
  const uint32_t m = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  return Decimal(m, negative);
}

std::string UInt64ToString(uint64_t value) { return Decimal(value, false); }

std::string Int64ToString(int64_t value) {
  const bool negative = value < 0;
  const uint64_t m = negative ? 0ull - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return Decimal(m, negative);
}

std::string FormatDecimal(double value, unsigned minDecimals, unsigned maxDecimals) {
  const unsigned n = std::min(std::max(minDecimals, maxDecimals), 9u);
  char buf[127];
  // to_chars is locale-independent and exact, so the mark is always a point.
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, static_cast<int>(n));
  if (r.ec != std::errc()) return std::string();
  std::string text(buf, r.ptr);
  if (n == 0) return text;
  const size_t point = text.find('.');
  if (point == std::string::npos) return text;  // inf or nan
  size_t removable = n - std::min(minDecimals, n);
  while (removable && text.back() == '0') {
    text.pop_back();
    --removable;
  }
  if (text.size() == point + 1) text.pop_back();
  return text;
}

std::string UIntToHex(uint32_t value, HexCase hexCase, unsigned minWidth) {
  return Hex(value, false, hexCase, minWidth);
}

std::string IntToHex(int32_t value, HexCase hexCase, unsigned minWidth) {
  const bool negative = value < 0;
  const uint32_t m = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  return Hex(m, negative, hexCase, minWidth);
}

std::string UInt64ToHex(uint64_t value, HexCase hexCase, unsigned minWidth) {
  return Hex(value, false, hexCase, minWidth);
}

std::string Int64ToHex(int64_t value, HexCase hexCase, unsigned minWidth) {
  const bool negative = value < 0;
  const uint64_t m = negative ? 0ull - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return Hex(m, negative, hexCase, minWidth);
}

std::string IntToHex64(int32_t value, HexCase hexCase, unsigned minWidth) {
  return Hex(static_cast<uint64_t>(static_cast<int64_t>(value)), false, hexCase, minWidth);
}

}  // namespace bh
