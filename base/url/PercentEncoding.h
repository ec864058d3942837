#pragma once
// Percent-encoding of addresses and their parts. Escapes are written with
// upper-case hexadecimal digits and decoded in either case; '+' is never a
// space.
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Keeps ASCII letters, digits and - . _ ~ ! # $ & ' ( ) * + , / : ; = ? @ [ ]
// and escapes every other byte.
std::string EncodeUri(std::string_view text);

// As EncodeUri, and also keeps '%', so escapes already present survive.
std::string EncodeUriKeepEscapes(std::string_view text);

// Keeps only ASCII letters, digits and - . _ ~ (the unreserved set of RFC
// 3986), as for a single query name or value.
std::string EncodeUriComponent(std::string_view text);
std::vector<std::string> EncodeUriComponents(std::vector<std::string> texts);

// "%" and two bytes give one byte (a byte that is not a hexadecimal digit
// counts with its own value, modulo 256); a '%' with fewer than two bytes
// after it ends the text and is dropped with what follows it.
std::string UrlDecode(const char* begin, const char* end);
inline std::string UrlDecode(std::string_view text) { return UrlDecode(text.data(), text.data() + text.size()); }
std::vector<std::string> UrlDecodeEach(std::vector<std::string> texts);

}  // namespace bh
