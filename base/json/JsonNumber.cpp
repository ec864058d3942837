#include "base/json/JsonNumber.h"

#include <charconv>
#include <cmath>
#include <string>

#include "base/json/JSONParsingException.h"
#include "base/text/NumberText.h"

namespace bh {

namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool EndsNumber(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20 || c == ',' || c == ']' || c == '}'; }

// Digits with at most one point, either side of which may be empty, made a
// complete decimal text: "0" in front, and "0" after a trailing point.
std::string Complete(const char* begin, const char* end) {
  std::string text = "0";
  text.append(begin, end);
  if (text.back() == '.') text.push_back('0');
  return text;
}

// Correctly rounded, so every double written as shortest text reads back as
// itself. Out of range: infinity, or zero for a negative exponent.
double ToDouble(const std::string& text, bool tiny) {
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) return tiny ? 0.0 : HUGE_VAL;
  return r.ec == std::errc() ? d : 0.0;
}

// An exponent's text ('-', digits and perhaps a point, or nothing) as a
// number.
long double ExponentValue(const char* begin, const char* end) {
  bool negative = false;
  if (begin != end && *begin == '-') {
    negative = true;
    ++begin;
  }
  const std::string text = Complete(begin, end);
  long double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return negative ? -v : v;
}

}  // namespace

void ReadJsonNumber(Value& result, JsonCursor& cursor) {
  const char* p = cursor.current;
  const char* const end = cursor.end;
  auto fail = [&]() {
    cursor.current = p;
    throw JSONParsingException(p);
  };
  if (p >= end) fail();
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
    if (p >= end) fail();
  }
  const char* const start = p;
  const char* point = nullptr;
  const char* e = nullptr;            // the 'e' or 'E'
  const char* exponent = nullptr;     // its text: after a '+', from a '-'
  bool mantissaDigit = false;
  for (; p < end && !EndsNumber(*p); ++p) {
    const char c = *p;
    if (IsDigit(c)) {
      if (!e) mantissaDigit = true;
    } else if (c == '.') {
      if (point) fail();
      point = p;
    } else if (c == 'e' || c == 'E') {
      if (e || p == start || !mantissaDigit) fail();
      e = p;
      exponent = p + 1;
      if (exponent < end && *exponent == '+') {
        ++exponent;
        ++p;
      }
    } else if (c == '-' && e && p == e + 1) {
      // the exponent's sign
    } else {
      fail();
    }
  }
  if (!mantissaDigit) fail();
  cursor.current = p;

  if (!point && !e) {
    // Digits beyond the signed 64-bit range read as 0.
    result = Value(static_cast<long long>(ParseInt64(negative ? start - 1 : start, p)));
    return;
  }
  const char* mantissaEnd = e ? e : p;
  double value;
  if (!e) {
    value = ToDouble(Complete(start, mantissaEnd), false);
  } else if (!point || point < e) {
    std::string text = Complete(start, mantissaEnd);
    text.push_back('e');
    const bool tiny = exponent < p && *exponent == '-';
    const std::string_view digits(exponent, static_cast<size_t>(p - exponent));
    text.append(digits.empty() || digits == "-" ? std::string_view("0") : digits);
    value = ToDouble(text, tiny);
  } else {
    // A fractional exponent: the mantissa times ten to its power.
    long double mantissa = 0;
    const std::string text = Complete(start, mantissaEnd);
    std::from_chars(text.data(), text.data() + text.size(), mantissa);
    value = static_cast<double>(mantissa * std::pow(10.0L, ExponentValue(exponent, p)));
  }
  result = Value(negative ? -value : value);
}

}  // namespace bh
