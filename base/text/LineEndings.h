#pragma once
#include <string>
#include <string_view>

namespace bh {

// CR LF and lone CR become LF.
std::string NormalizeNewlines(std::string_view text);
// Lone CR and lone LF become CR LF; CR LF stays.
std::string NormalizeNewlinesCrlf(std::string_view text);

}  // namespace bh
