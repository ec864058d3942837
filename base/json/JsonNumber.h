#pragma once
// Reads one JSON number. Lenient: leading zeros, a point without digits
// around it and an exponent without digits are accepted.
#include <cstdint>

namespace bh {

// Position in a JSON text; the text is followed by a NUL byte at `end`.
struct JsonCursor {
  const char* current;
  const char* end;
};

// A 64-bit integer when the text has neither point nor exponent and fits,
// else a double.
struct JsonNumber {
  enum class Kind { Integer, Double };
  Kind kind = Kind::Integer;
  int64_t integer = 0;
  double real = 0;

  static JsonNumber Integer(int64_t v) { return {Kind::Integer, v, 0}; }
  static JsonNumber Double(double v) { return {Kind::Double, 0, v}; }
};

// Reads the number at the cursor and leaves the cursor on the byte that ended
// it (a byte 0x00-0x20, ',', ']' or '}', or the end). Throws
// JSONParsingException at the position where reading stopped.
JsonNumber ReadJsonNumber(JsonCursor& cursor);

}  // namespace bh
