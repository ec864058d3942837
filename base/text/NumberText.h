#pragma once
// Strict, locale-independent conversions between numbers and text. A parser
// accepts a text only when all of it is a number of the requested form and
// in range; every failure gives 0.
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// Parsers over [first, last).
uint32_t ParseUInt(const char* first, const char* last) noexcept;
int32_t ParseInt(const char* first, const char* last) noexcept;
uint64_t ParseUInt64(const char* first, const char* last) noexcept;
int64_t ParseInt64(const char* first, const char* last) noexcept;
uint32_t ParseHex32(const char* first, const char* last) noexcept;
uint64_t ParseHex64(const char* first, const char* last) noexcept;
int32_t ParseHexInt32(const char* first, const char* last) noexcept;
int64_t ParseHexInt64(const char* first, const char* last) noexcept;
double ParseDecimal(const char* first, const char* last, char mark = '.') noexcept;

inline uint32_t ParseUInt(std::string_view s) noexcept { return ParseUInt(s.data(), s.data() + s.size()); }
inline int32_t ParseInt(std::string_view s) noexcept { return ParseInt(s.data(), s.data() + s.size()); }
inline uint64_t ParseUInt64(std::string_view s) noexcept { return ParseUInt64(s.data(), s.data() + s.size()); }
inline int64_t ParseInt64(std::string_view s) noexcept { return ParseInt64(s.data(), s.data() + s.size()); }
inline uint32_t ParseHex32(std::string_view s) noexcept { return ParseHex32(s.data(), s.data() + s.size()); }
inline uint64_t ParseHex64(std::string_view s) noexcept { return ParseHex64(s.data(), s.data() + s.size()); }
inline int32_t ParseHexInt32(std::string_view s) noexcept { return ParseHexInt32(s.data(), s.data() + s.size()); }
inline int64_t ParseHexInt64(std::string_view s) noexcept { return ParseHexInt64(s.data(), s.data() + s.size()); }
inline double ParseDecimal(std::string_view s, char mark = '.') noexcept {
  return ParseDecimal(s.data(), s.data() + s.size(), mark);
}

std::string UIntToString(uint32_t value);
std::string IntToString(int32_t value);
std::string UInt64ToString(uint64_t value);
std::string Int64ToString(int64_t value);

// Fixed-point text with between `minDecimals` and `maxDecimals` decimals
// (at most 9), trailing zeros trimmed down to the minimum, always with a
// decimal point whatever the process locale.
std::string FormatDecimal(double value, unsigned minDecimals, unsigned maxDecimals);

enum class HexCase { Upper, Lower };

// Hexadecimal digits zero-padded to `minWidth` digits (the sign not counted;
// widths above 32 pad nothing).
std::string UIntToHex(uint32_t value, HexCase hexCase, unsigned minWidth);
std::string IntToHex(int32_t value, HexCase hexCase, unsigned minWidth);
std::string UInt64ToHex(uint64_t value, HexCase hexCase, unsigned minWidth);
std::string Int64ToHex(int64_t value, HexCase hexCase, unsigned minWidth);
// The value widened to 64 bits in two's complement.
std::string IntToHex64(int32_t value, HexCase hexCase, unsigned minWidth);

}  // namespace bh
