#pragma once
// Reads one JSON number at a text cursor of the JSON reader. Lenient:
// leading zeros, a point with digits on one side only and an exponent
// without digits are accepted.
#include <cstdint>

#include "core/object/Value.h"

namespace bh {

// Position in a JSON text and the end of the text.
struct JsonCursor {
  const char* current;
  const char* end;
};

// Reads the number at the cursor into `result` and leaves the cursor on the
// byte that ended it (not consumed): a byte 0x00-0x20, ',', ']' or '}', or
// the end. Without point and exponent the digits give an Int64 (0 when they
// do not fit in 64 bits); otherwise a Double of the mantissa times ten to the
// exponent (a fractional exponent is honoured). Throws JSONParsingException
// at the position where reading stopped, leaving `result` untouched: at the
// end of the text, for a '-' at the end, without any digit before the
// exponent or end, at a second '.' or 'e', at an 'e' with nothing before
// it, and at any other byte.
void ReadJsonNumber(Value& result, JsonCursor& cursor);

}  // namespace bh
