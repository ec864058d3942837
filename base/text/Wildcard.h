#pragma once
#include <string_view>

namespace bh {

enum class CaseSensitivity { Sensitive, Insensitive };

// Whole-text match: '*' matches any run (also empty), '?' one UTF-8
// character; other bytes match themselves (ASCII letters folded when
// insensitive).
bool MatchWildcard(std::string_view text, std::string_view pattern, CaseSensitivity sensitivity);

}  // namespace bh
