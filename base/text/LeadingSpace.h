#pragma once
// Removal of the white space that users type, paste or inherit at the start
// of a text: control bytes, blanks and the Unicode space characters.
#include <string>

namespace bh {

// Removes from the front, while any is there: bytes 0x00-0x20, U+0085,
// U+00A0, U+1680, U+180E, U+2000-U+200D, U+2028, U+2029, U+202F, U+205F,
// U+2060, U+3000 and U+FEFF. A sequence cut off by the end of the text stays.
// The rest of the text, trailing white space included, is untouched.
std::string TrimLeadingSpace(std::string text);

}  // namespace bh
