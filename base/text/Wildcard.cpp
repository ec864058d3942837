#include "base/text/Wildcard.h"

#include <cstdint>

#include "base/text/Utf8.h"

namespace bh {

namespace {

inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

size_t CharLength(std::string_view text, size_t pos) {
  uint32_t cp;
  const size_t n = DecodeUtf8Char(text.data() + pos, text.size() - pos, cp);
  return n ? n : 1;
}

}  // namespace

bool MatchWildcard(std::string_view text, std::string_view pattern, CaseSensitivity sensitivity) {
  const bool fold = sensitivity == CaseSensitivity::Insensitive;
  size_t t = 0, p = 0;
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '?') {
      t += CharLength(text, t);
      ++p;
      continue;
    }
    if (p < pattern.size() && (fold ? Fold(pattern[p]) == Fold(text[t]) : pattern[p] == text[t])) {
      ++t;
      ++p;
      continue;
    }
    if (starP == std::string_view::npos) return false;
    // Back to the last '*', which takes one more byte.
    p = starP + 1;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace bh
