#pragma once
// Hexadecimal and escaped notations of byte strings (digests, fingerprints,
// identifiers, dumps).
#include <cstddef>
#include <string>
#include <string_view>

namespace bh {

// Two digits per byte; with a group size N other than 0, `separator` follows
// every N-th byte except the last.
std::string HexEncode(std::string_view bytes, size_t groupSize = 0, char separator = ' ');
std::string HexEncodeLower(std::string_view bytes, size_t groupSize = 0, char separator = ' ');

// Each byte as \xHH.
std::string HexEscapeBytes(std::string_view bytes);

// "0x01,0x02,..." with `lineBreak` after the comma of every N-th byte.
std::string FormatByteArray(std::string_view bytes, size_t groupSize, std::string_view lineBreak);

}  // namespace bh
