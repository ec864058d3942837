#pragma once
// The data block syntax: lines of key = value, with quoted texts carrying
// %XX escapes, bracketed lists and nested braced blocks. Both readers move
// `cursor` forward over [cursor, end). Running out of input ends what was
// read so far; a key not followed by '=' makes the whole block an error.
#include "core/object/Value.h"

namespace bh {

// A map Value, or an Absent Value for a syntax error.
Value ParseDataBlock(const char*& cursor, const char* end);
// A string, list or map Value; End when the input ended before a value,
// Absent for a syntax error inside a list or block.
Value ParseDataValue(const char*& cursor, const char* end);

}  // namespace bh
