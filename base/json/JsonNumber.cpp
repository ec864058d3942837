#include "base/json/JsonNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/json/JSONParsingException.h"

namespace bh {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal text of digits with at most one point ("", "." and "5." are
// accepted) as a long double; `negative` applies the sign.
long double DecimalText(const char* begin, const char* end, bool negative) {
  std::string text = negative ? "-0" : "0";  // a leading zero makes ".5" and "." valid
  bool digits = false;
  for (const char* p = begin; p < end; ++p) {
    text += *p;
    digits = digits || IsDigit(*p);
  }
  if (!digits) return negative ? -0.0L : 0.0L;
  if (text.back() == '.') text.pop_back();
  return std::strtold(text.c_str(), nullptr);
}

// Digits with an optional sign, all within 64 bits.
bool Integer64(const char* begin, const char* end, bool negative, int64_t& value) {
  const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  uint64_t v = 0;
  for (const char* p = begin; p < end; ++p) {
    const unsigned d = unsigned(*p - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  value = negative ? int64_t(0 - v) : int64_t(v);
  return true;
}

double Real(const char* mantissa, const char* mantissaEnd, const char* exponent, const char* exponentEnd,
            bool negative) {
  bool exponentWhole = true;
  for (const char* p = exponent; p < exponentEnd; ++p) exponentWhole = exponentWhole && *p != '.';
  bool mantissaDigits = false;
  for (const char* p = mantissa; p < mantissaEnd; ++p) mantissaDigits = mantissaDigits || IsDigit(*p);
  if (exponentWhole && mantissaDigits) {
    // Correctly rounded through the standard conversion.
    std::string text = negative ? "-0" : "0";
    text.append(mantissa, mantissaEnd);
    if (text.back() == '.') text.pop_back();
    text += 'e';
    const bool exponentDigits = exponent < exponentEnd && (IsDigit(*exponent) || exponentEnd - exponent > 1);
    if (exponentDigits) text.append(exponent, exponentEnd);
    else text += '0';
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc()) return value;
  }
  // A fractional exponent, or one beyond the range of double.
  const long double m = DecimalText(mantissa, mantissaEnd, negative);
  const long double e = DecimalText(exponent, exponentEnd, false);
  return double(m * std::pow(10.0L, e));
}

}  // namespace

JsonNumber ReadJsonNumber(JsonCursor& cursor) {
  const char* p = cursor.current;
  const char* const end = cursor.end;
  if (p >= end) throw JSONParsingException(p);
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
    if (p >= end) {
      cursor.current = p;
      throw JSONParsingException(p);
    }
  }
  const char* const start = p;
  const char* point = nullptr;
  const char* exponent = nullptr;  // the 'e'
  const char* exponentText = nullptr;
  for (; p < end; ++p) {
    const char c = *p;
    if (static_cast<unsigned char>(c) <= 0x20 || c == ',' || c == ']' || c == '}') break;
    if (IsDigit(c)) continue;
    if (c == '.' && !point) {
      point = p;
      continue;
    }
    if ((c == 'e' || c == 'E') && !exponent && p != start) {
      exponent = p;
      exponentText = p + 1;
      if (exponentText < end && *exponentText == '+') {
        ++exponentText;
        ++p;
      } else if (exponentText < end && *exponentText == '-') {
        ++p;
      }
      continue;
    }
    cursor.current = p;
    throw JSONParsingException(p);
  }
  cursor.current = p;

  if (!point && !exponent) {
    int64_t value = 0;
    if (Integer64(start, p, negative, value)) return JsonNumber::Integer(value);
    // Too large for 64 bits: keep the magnitude rather than inventing a value.
    return JsonNumber::Double(Real(start, p, p, p, negative));
  }
  const char* mantissaEnd = exponent ? exponent : p;
  const char* expBegin = exponent ? exponentText : p;
  return JsonNumber::Double(Real(start, mantissaEnd, expBegin, p, negative));
}

}  // namespace bh
