#pragma once
// A text to be searched by the text matchers, with its word list and its
// lower-cased form computed on first use and kept. Used by one thread at a
// time; testing a text fills its caches.
#include <string>
#include <vector>

#include "base/text/ByteRange.h"

namespace bh {

class SearchText {
 public:
  SearchText() = default;
  explicit SearchText(std::string text) : text_(std::move(text)) {}

  // Replaces the text; both caches are computed again when next asked for.
  void SetText(std::string text);

  const std::string& Text() const noexcept { return text_; }
  // ToLowerUtf8 of the text.
  const std::string& LowerText() const;
  // The word-like segments of the whole text, offsets into Text().
  const std::vector<ByteRange>& Words() const;

 private:
  std::string text_;
  mutable std::vector<ByteRange> words_;
  mutable bool wordsReady_ = false;
  mutable std::string lowerText_;
  mutable bool lowerReady_ = false;
};

}  // namespace bh
