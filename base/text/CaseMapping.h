#pragma once
// Unicode-wide lower and upper casing of UTF-8 text, code point by code
// point, with the simple (one-to-one) mappings of the UTF-8 C locale, so the
// result does not depend on the language of the process locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

uint32_t ToLowerCodePoint(uint32_t codePoint) noexcept;
uint32_t ToUpperCodePoint(uint32_t codePoint) noexcept;

// Invalid bytes become '_' first. Mapping stops at the first NUL, which is
// dropped; characters after it keep their case.
std::string ToLowerUtf8(std::string_view text);
std::string ToUpperUtf8(std::string_view text);

}  // namespace bh
