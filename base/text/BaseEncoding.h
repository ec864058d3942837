#pragma once
// Base32 and Base64 with the RFC 4648 alphabets. Base32 is written in lower
// case without padding; Base64 with "=" padding. The decoders take text
// without padding and give an empty result on any other character.
#include <string>
#include <string_view>

#include "base/text/TextSpan.h"

namespace bh {

std::string Base32Encode(std::string_view bytes);
std::string Base32Decode(std::string_view text);
inline std::string Base32Decode(TextSpan text) { return Base32Decode(text.View()); }

std::string Base64Encode(std::string_view bytes);
std::string Base64Decode(std::string_view text);
inline std::string Base64Decode(TextSpan text) { return Base64Decode(text.View()); }

// Base64url (RFC 4648 section 5) without padding, as JOSE writes it. The
// decoder also takes "+" for "-" and "/" for "_"; any other byte, "="
// included, gives an empty result, and the bits of a last partial byte are
// dropped.
std::string Base64UrlEncode(std::string_view bytes);
std::string Base64UrlDecode(std::string_view text);

// Base64 without padding as the Tor directory documents carry it: the bits
// of the symbols in order, a last partial byte dropped; any other byte,
// padding included, gives an empty result.
inline std::string DecodeBase64Bits(TextSpan text) { return Base64Decode(text.View()); }

}  // namespace bh
