#pragma once
// A setting's value text as a typed Value: the narrowest fitting number when
// the text is a plain decimal or "0x" hexadecimal number, else the text.
#include <string_view>

#include "core/object/Value.h"

namespace bh {

// "0x" and 1 to 16 hexadecimal digits give a UInt64. Decimal text (an
// optional leading '-', up to 20 digits, optionally '.' and 1 to 19 more)
// gives a UInt32 or UInt64 when not negative, an Int32 or Int64 when
// negative, a Double with a fraction. Anything else ('+', blanks, exponents,
// values out of range) comes back unchanged as a String. The empty text is
// the UInt32 0.
Value ParseNumberText(const char* begin, const char* end);
inline Value ParseNumberText(std::string_view text) { return ParseNumberText(text.data(), text.data() + text.size()); }

}  // namespace bh
