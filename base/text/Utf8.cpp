#include "base/text/Utf8.h"

#include <cstring>

namespace bh {

namespace {

inline bool IsContinuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

}  // namespace

size_t DecodeUtf8Char(const char* p, size_t available, uint32_t& codePoint) noexcept {
  if (available == 0) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const unsigned char b = s[0];
  if (b < 0x80) {
    codePoint = b;
    return 1;
  }
  if ((b & 0xE0) == 0xC0) {
    if (available < 2 || !IsContinuation(s[1])) return 0;
    const uint32_t cp = (uint32_t(b & 0x1F) << 6) | (s[1] & 0x3F);
    if (cp < 0x80) return 0;
    codePoint = cp;
    return 2;
  }
  if ((b & 0xF0) == 0xE0) {
    if (available < 3 || !IsContinuation(s[1]) || !IsContinuation(s[2])) return 0;
    const uint32_t cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    codePoint = cp;
    return 3;
  }
  if ((b & 0xF8) == 0xF0) {
    if (available < 4 || !IsContinuation(s[1]) || !IsContinuation(s[2]) || !IsContinuation(s[3]))
      return 0;
    const uint32_t cp = (uint32_t(b & 0x07) << 18) | (uint32_t(s[1] & 0x3F) << 12) |
                        (uint32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    codePoint = cp;
    return 4;
  }
  return 0;
}

size_t DecodeUtf8CharGuarded(const char* p, size_t available, uint32_t& codePoint) noexcept {
  codePoint = 0;
  if (available == 0) return 0;
  return DecodeUtf8Char(p, available, codePoint);
}

size_t Utf8CharLength(const char* p) noexcept {
  // A NUL is never a continuation byte, so at most the bytes up to the
  // terminator are looked at; four is the longest sequence.
  size_t available = 0;
  while (available < 4 && (available == 0 || p[available] != '\0')) ++available;
  uint32_t cp;
  const size_t n = DecodeUtf8Char(p, available, cp);
  return n ? n : 1;
}

bool EncodeUtf8(uint32_t cp, char (&out)[5], size_t& length) noexcept {
  std::memset(out, 0, sizeof out);
  length = 0;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
  auto* o = reinterpret_cast<unsigned char*>(out);
  if (cp < 0x80) {
    o[0] = static_cast<unsigned char>(cp);
    length = 1;
  } else if (cp < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    length = 2;
  } else if (cp < 0x10000) {
    o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    length = 3;
  } else {
    o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    length = 4;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  char buf[5];
  size_t n;
  if (EncodeUtf8(cp, buf, n)) out.append(buf, n);
  else out.push_back('_');
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  size_t left = text.size();
  while (left) {
    uint32_t cp;
    const size_t n = DecodeUtf8Char(p, left, cp);
    if (n) {
      out.append(p, n);
      p += n;
      left -= n;
    } else {
      out.push_back('_');
      ++p;
      --left;
    }
  }
  return out;
}

std::string SanitizeControlChars(std::string_view text, LineBreaks lineBreaks, int32_t tabWidth) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20) {
      out.push_back(ch);
    } else if (c == '\r' || c == '\n') {
      out.push_back(lineBreaks == LineBreaks::Keep ? ch : '_');
    } else if (c == '\t') {
      if (tabWidth == kKeepTabs) out.push_back('\t');
      else if (tabWidth >= 1 && tabWidth <= 999) out.append(static_cast<size_t>(tabWidth), ' ');
      else if (tabWidth < -1) out.push_back('_');
      // 0 and 1000 or more drop the tab.
    } else {
      out.push_back('_');
    }
  }
  return out;
}

std::string TruncateUtf8(std::string text, size_t count) {
  const char* p = text.data();
  size_t left = text.size();
  size_t pos = 0;
  while (count && left) {
    uint32_t cp;
    size_t n = DecodeUtf8Char(p + pos, left, cp);
    if (!n) n = 1;
    pos += n;
    left -= n;
    --count;
  }
  text.resize(pos);
  return text;
}

size_t CountUtf8Chars(std::string_view text) noexcept {
  size_t chars = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t cp;
    const size_t n = DecodeUtf8Char(text.data() + pos, text.size() - pos, cp);
    pos += n ? n : 1;
    ++chars;
  }
  return chars;
}

}  // namespace bh
