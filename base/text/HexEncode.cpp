#include "base/text/HexEncode.h"

namespace bh {

namespace {

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

std::string Encode(std::string_view bytes, size_t groupSize, char separator, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
    if (groupSize && (i + 1) % groupSize == 0 && i + 1 < bytes.size()) out.push_back(separator);
  }
  return out;
}

}  // namespace

std::string HexEncode(std::string_view bytes, size_t groupSize, char separator) {
  return Encode(bytes, groupSize, separator, kUpper);
}

std::string HexEncodeLower(std::string_view bytes, size_t groupSize, char separator) {
  return Encode(bytes, groupSize, separator, kLower);
}

std::string HexDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 == text.size()) return {};
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return {};
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string HexEscapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 4);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out.push_back(kUpper[b >> 4]);
    out.push_back(kUpper[b & 15]);
  }
  return out;
}

std::string FormatByteArray(std::string_view bytes, size_t groupSize, std::string_view lineBreak) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += "0x";
    out.push_back(kUpper[b >> 4]);
    out.push_back(kUpper[b & 15]);
    if (i + 1 < bytes.size()) {
      out.push_back(',');
      if (groupSize && (i + 1) % groupSize == 0) out.append(lineBreak);
    }
  }
  return out;
}

}  // namespace bh
