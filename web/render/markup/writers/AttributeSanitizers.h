#pragma once
// Sanitisers for attribute values of the markup language. Each keeps a fixed
// set of ASCII bytes, writes '_' for every other byte (bytes 0x80 and above
// included, so each byte of a multi-byte character becomes one '_') and cuts
// the result to a cap. None lets '"', '<', '>' or '&' through, but callers
// still escape the result when they write it into an attribute. The CSS
// sanitisers (colour, CSS value, number list) give their empty result for
// a value that names expression( or -moz-binding.
#include <string>
#include <string_view>

namespace bh {

// Trimmed first; empty stays empty. Letters, digits, _ blank # % ( ) , - .
std::string SanitizeMarkupColor(std::string_view text);
// Empty becomes "0". Letters, digits, _ blank # % ( ) , - .
std::string SanitizeMarkupCssValue(std::string_view text);
// Empty becomes "0". As the CSS value, plus ' : ;
std::string SanitizeMarkupNumberList(std::string_view text);
// Empty becomes "_". Letters, digits, _; at most 64 bytes.
std::string SanitizeMarkupWord(std::string_view text);
// Empty becomes "0". Letters, digits, _ * , - . /
std::string SanitizeMarkupAcceptList(std::string_view text);
// Letters, digits, _ and blank; at most 64 bytes; empty stays empty.
std::string SanitizeMarkupName(std::string_view text);
// Letters, digits and _; at most 64 bytes; empty stays empty.
std::string SanitizeMarkupId(std::string_view text);
// Empty becomes "0". Letters, digits, _ % .; at most 16 bytes.
std::string SanitizeMarkupSize(std::string_view text);

}  // namespace bh
