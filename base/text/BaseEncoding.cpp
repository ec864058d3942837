#include "base/text/BaseEncoding.h"

#include <cstdint>

namespace bh {

namespace {

constexpr char kBase32[] = "abcdefghijklmnopqrstuvwxyz234567";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes `count` characters of `bits` bits each, taken most significant
// first; bits past the end of the input read as 0.
std::string Encode(std::string_view bytes, unsigned bits, const char* alphabet) {
  const size_t count = (bytes.size() * 8 + bits - 1) / bits;
  std::string out;
  out.reserve(count + 2);
  uint32_t acc = 0;
  unsigned held = 0;
  size_t next = 0;
  const uint32_t mask = (1u << bits) - 1;
  for (size_t i = 0; i < count; ++i) {
    if (held < bits) {
      const uint32_t byte = next < bytes.size() ? static_cast<unsigned char>(bytes[next]) : 0;
      ++next;
      acc = (acc << 8) | byte;
      held += 8;
    }
    out.push_back(alphabet[(acc >> (held - bits)) & mask]);
    held -= bits;
  }
  return out;
}

template <typename Value>
std::string Decode(std::string_view text, unsigned bits, Value value) {
  std::string out;
  out.reserve(text.size() * bits / 8 + 1);
  uint32_t acc = 0;
  unsigned held = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::string();
    acc = (acc << bits) | static_cast<uint32_t>(v);
    held += bits;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((acc >> held) & 0xFF));
    }
  }
  // Bits that do not fill a whole byte are dropped.
  return out;
}

}  // namespace

std::string Base32Encode(std::string_view bytes) {
  // (8n + 4) / 5 characters: the last one carries the remaining bits.
  return Encode(bytes, 5, kBase32);
}

std::string Base32Decode(std::string_view text) {
  return Decode(text, 5, [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
  });
}

std::string Base64Encode(std::string_view bytes) {
  std::string out = Encode(bytes, 6, kBase64);
  if (bytes.size() % 3 == 2) out += "=";
  else if (bytes.size() % 3 == 1) out += "==";
  return out;
}

std::string Base64Decode(std::string_view text) {
  return Decode(text, 6, [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  });
}

std::string Base64UrlEncode(std::string_view bytes) {
  std::string out = Encode(bytes, 6, kBase64);
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string Base64UrlDecode(std::string_view text) {
  return Decode(text, 6, [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  });
}

}  // namespace bh
