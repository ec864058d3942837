#pragma once
// A compact binary form of Value trees, for small records carried inside
// links, keys and reply bodies between sites.
//
// Every item starts with a header byte: the kind in the high four bits, a
// small count in the low four. For kinds that carry a number the count is
// the number of its bytes, least significant first, written without high
// zero bytes. One-letter strings of "a"-"z" and "!@#$%^" take one byte.
//
//   kind 1   string: length, then the bytes          (16 bytes and more)
//   kind 2   non-negative integer
//   kind 3   negative integer: its magnitude
//   kind 4   list of Values: count, then the items
//   kind 5   map: count, then key and value of each pair in key order
//   kind 6,7 one-letter strings "a"-"p" and "qrstuvwxyz!@#$%^"
//   kind 8   string of 0-15 bytes: the count is the length
//   kind 9   list of booleans: count, then the bits, first one highest
//   kind 10  double: header 0xA8, then 8 bytes
//   kind 11  list of strings: count, then each string
//
// Kinds that Values cannot take (True, False, objects, callables, numeric
// lists, ...) write nothing at all. Reading fails soft: anything malformed,
// truncated or with more than kMaxPackedDepth containers nested in one
// another gives the Empty Value, and nothing outside the given bytes is
// ever read.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text/TextSpan.h"
#include "core/object/Value.h"

namespace bh {

inline constexpr unsigned kMaxPackedDepth = 64;

std::string PackValue(const Value& value);
void PackValueInto(std::string& out, const Value& value);
// A header byte of `kind` (0-15) and the number's bytes.
void AppendPackedNumber(std::string& out, uint64_t number, unsigned kind);

// The first complete item of the bytes; what follows it is ignored.
Value UnpackValue(const char* begin, const char* end);
inline Value UnpackValue(std::string_view bytes) { return UnpackValue(bytes.data(), bytes.data() + bytes.size()); }
// Reads one item at the cursor's beginning and moves the beginning past
// everything read.
Value UnpackValueAt(TextSpan& cursor);

}  // namespace bh
