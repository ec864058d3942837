// Patterns users type against texts: every matcher kind and wildcards. The
// first byte picks the kind; the pattern ends at the first newline and the
// text follows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/search/SearchText.h"
#include "base/search/TextMatcher.h"
#include "base/text/CaseMapping.h"
#include "base/text/Wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t kind = data[0] % 6 == 5 ? 1000 : data[0] % 6;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = rest.find('\n');
  const std::string_view pattern = rest.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);

  const auto matcher = bh::CreateTextMatcher(kind);
  matcher->Compile(pattern);
  const bh::SearchText search{std::string(text)};
  const bool matches = matcher->Matches(search);
  const std::vector<bool> marks = matcher->Highlight(search);
  // The verdict agrees with Matches, but for an exact pattern that is empty
  // once lower-cased, which matches every text and marks none.
  const bool emptyExact = kind == 3 && bh::ToLowerUtf8(pattern).empty();
  if (marks.empty() || (marks.back() != matches && !emptyExact)) std::abort();

  bh::MatchWildcard(text, pattern, data[0] & 0x80 ? bh::CaseSensitivity::Insensitive : bh::CaseSensitivity::Sensitive);
  return 0;
}
