#include "base/url/PercentEncoding.h"

#include <array>
#include <cstdint>

namespace bh {

namespace {

enum KeptBy : uint8_t { kComponent = 1, kUri = 2, kKeepEscapes = 4 };

constexpr std::array<uint8_t, 256> MakeKeptTable() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~') t[c] = kComponent | kUri | kKeepEscapes;
  }
  for (const char c : std::string_view("!#$&'()*+,/:;=?@[]")) t[static_cast<uint8_t>(c)] |= kUri | kKeepEscapes;
  t['%'] |= kKeepEscapes;
  return t;
}

constexpr std::array<uint8_t, 256> kKept = MakeKeptTable();

std::string Encode(std::string_view text, KeptBy set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (kKept[c] & set) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

unsigned DigitValue(char ch) noexcept {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c;
}

}  // namespace

std::string EncodeUri(std::string_view text) { return Encode(text, kUri); }
std::string EncodeUriKeepEscapes(std::string_view text) { return Encode(text, kKeepEscapes); }
std::string EncodeUriComponent(std::string_view text) { return Encode(text, kComponent); }

std::vector<std::string> EncodeUriComponents(std::vector<std::string> texts) {
  for (std::string& t : texts) t = EncodeUriComponent(t);
  return texts;
}

std::string UrlDecode(const char* begin, const char* end) {
  std::string out;
  out.reserve(static_cast<size_t>(end - begin));
  for (const char* p = begin; p != end; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    if (end - p < 3) break;
    out.push_back(static_cast<char>((DigitValue(p[1]) * 16 + DigitValue(p[2])) & 0xFF));
    p += 2;
  }
  return out;
}

std::vector<std::string> UrlDecodeEach(std::vector<std::string> texts) {
  for (std::string& t : texts) t = UrlDecode(t);
  return texts;
}

}  // namespace bh
