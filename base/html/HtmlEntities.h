#pragma once
// Decoding of character references in HTML and XML text. Neither decoder
// fails or looks at bytes outside a reference, so invalid UTF-8 passes
// through untouched.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bh {

// One named reference: the name folded to ASCII lower case, the code point
// it stands for and a second code point (0 when there is none).
struct HtmlEntity {
  const char* name;
  uint32_t first;
  uint32_t second;
};

// Every HTML5 name that ends in ';', folded to lower case, sorted by name in
// byte order. Generated source (tools/generate_html_entities.py).
std::span<const HtmlEntity> HtmlEntityTable() noexcept;

// The entry named exactly `lowerName`, or null.
const HtmlEntity* FindHtmlEntity(std::string_view lowerName) noexcept;

// Every named HTML5 reference (any case; the lower-case name's value wins)
// and every numeric reference replaced by its UTF-8 form. A reference runs
// from '&' to the first ';' after it; names longer than 11 bytes and unknown
// names stay as written; a malformed number stands for U+0000 (one zero
// byte); a code point without a UTF-8 form is dropped.
std::string DecodeHtmlEntities(const char* first, const char* last);
inline std::string DecodeHtmlEntities(std::string_view text) {
  return DecodeHtmlEntities(text.data(), text.data() + text.size());
}

// The same with only the five XML names amp, gt, lt, apos and quot.
std::string DecodeXmlEntities(const char* first, const char* last);
inline std::string DecodeXmlEntities(std::string_view text) {
  return DecodeXmlEntities(text.data(), text.data() + text.size());
}

}  // namespace bh
