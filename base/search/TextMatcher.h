#pragma once
// Text matchers: whether a text satisfies a pattern that a user typed.
//
// Word matchers work on the words of word segmentation and ignore case;
// words between double quotation marks in a pattern form one phrase, every
// other word is a phrase of its own. So the pattern apple matches the text
// "Apple pie" but not "pineapple"; the exact (substring) kind matches both.
//
//   kind 0    any of the phrases
//   kind 1    all of the phrases
//   kind 2    all words of the pattern as one phrase
//   kind 3    case-insensitive substring
//   kind 4    regular expression, anywhere in the text, ignoring case
//   kind 1000 everything; any other kind nothing
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/search/SearchText.h"
#include "base/text/ByteRange.h"

namespace bh {

enum class MatcherKind : uint32_t {
  AnyWords = 0,
  AllWords = 1,
  Phrase = 2,
  Exact = 3,
  Regex = 4,
  MatchAll = 1000,
};

// The words of one phrase, in order, as ranges into a lower-cased pattern.
using Phrase = std::vector<ByteRange>;
using PhraseList = std::vector<Phrase>;

class TextMatcher {
 public:
  virtual ~TextMatcher() = default;
  // Prepares the matcher for the pattern, replacing any earlier one; the
  // result says whether the pattern is usable.
  virtual bool Compile(std::string_view pattern) = 0;
  virtual bool Matches(const SearchText& text) const = 0;
  // One entry per byte of the searched text (of its lower-cased form for
  // the exact kind), true inside the ranges found, then the verdict.
  virtual std::vector<bool> Highlight(const SearchText& text) const = 0;
};

// The matcher of `kind` (a MatcherKind value; unknown kinds match nothing).
std::unique_ptr<TextMatcher> CreateTextMatcher(uint32_t kind);
inline std::unique_ptr<TextMatcher> CreateTextMatcher(MatcherKind kind) {
  return CreateTextMatcher(static_cast<uint32_t>(kind));
}

PhraseList ParsePhrases(std::string_view lowerPattern);

// The first text word with the bytes of `word` (a range of the pattern), or
// (0, 0).
ByteRange FindWord(std::string_view lowerText, const std::vector<ByteRange>& words, std::string_view lowerPattern,
                   ByteRange word);
// From the start of the first to the end of the last word of the first
// place where the phrase occurs among the text's words, or (0, 0).
ByteRange FindPhrase(std::string_view lowerText, const std::vector<ByteRange>& words, std::string_view lowerPattern,
                     const Phrase& phrase);

}  // namespace bh
