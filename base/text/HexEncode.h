#pragma once
// Hexadecimal and escaped notations of byte strings (digests, fingerprints,
// identifiers, dumps), and the way back from hexadecimal.
#include <cstddef>
#include <string>
#include <string_view>

namespace bh {

// Two digits per byte; with a group size N other than 0, `separator` follows
// every N-th byte except the last.
std::string HexEncode(std::string_view bytes, size_t groupSize = 0, char separator = ' ');
std::string HexEncodeLower(std::string_view bytes, size_t groupSize = 0, char separator = ' ');

// The value of one hexadecimal digit of either case; -1 for any other byte.
constexpr int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of pairs of hexadecimal digits of either case. Spaces between
// pairs are passed over, as published test vectors and dumps come grouped.
// Empty on any other byte and on a digit without its pair.
std::string HexDecode(std::string_view text);

// Each byte as \xHH.
std::string HexEscapeBytes(std::string_view bytes);

// "0x01,0x02,..." with `lineBreak` after the comma of every N-th byte.
std::string FormatByteArray(std::string_view bytes, size_t groupSize, std::string_view lineBreak);

}  // namespace bh
