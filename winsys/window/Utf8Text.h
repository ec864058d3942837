#pragma once
// UTF-8 and UTF-16 for what the display hands over (titles, clipboard text,
// dropped paths); the platform sits under the base layer's conversions.
// Broken sequences and lone surrogates become U+FFFD.
#include <string>
#include <string_view>

namespace bh::platform {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace bh::platform
