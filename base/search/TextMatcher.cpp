#include "base/search/TextMatcher.h"

#include "base/search/Regex.h"
#include "base/text/CaseMapping.h"
#include "base/unicode/LenientUtf8.h"
#include "base/unicode/WordBreakEngine.h"
#include "base/unicode/WordSegments.h"

namespace bh {

namespace {

// The bytes of `range` in `text`, or false when the range does not lie in it.
bool Slice(std::string_view text, ByteRange range, std::string_view& out) {
  if (range.start > range.end || range.end > text.size()) return false;
  out = text.substr(range.start, range.end - range.start);
  return true;
}

bool SameBytes(std::string_view lowerText, ByteRange textWord, std::string_view lowerPattern, ByteRange patternWord) {
  std::string_view a, b;
  return Slice(lowerText, textWord, a) && Slice(lowerPattern, patternWord, b) && a == b;
}

void Mark(std::vector<bool>& marks, ByteRange range) {
  for (size_t i = range.start; i < range.end && i + 1 < marks.size(); ++i) marks[i] = true;
}

class PhraseListMatcher : public TextMatcher {
 public:
  bool Compile(std::string_view pattern) override {
    lowerPattern_ = ToLowerUtf8(pattern);
    phrases_ = ParsePhrases(lowerPattern_);
    return !pattern.empty();
  }

 protected:
  ByteRange Find(const SearchText& text, const Phrase& phrase) const {
    return FindPhrase(text.LowerText(), text.Words(), lowerPattern_, phrase);
  }

  std::string lowerPattern_;
  PhraseList phrases_;
};

class AnyWordsMatcher final : public PhraseListMatcher {
 public:
  bool Matches(const SearchText& text) const override {
    for (const Phrase& phrase : phrases_) {
      if (!Find(text, phrase).Empty()) return true;
    }
    return false;
  }

  std::vector<bool> Highlight(const SearchText& text) const override {
    std::vector<bool> marks(text.Text().size() + 1, false);
    for (const Phrase& phrase : phrases_) {
      const ByteRange found = Find(text, phrase);
      if (!found.Empty()) {
        Mark(marks, found);
        marks.back() = true;
        break;
      }
    }
    return marks;
  }
};

class AllWordsMatcher final : public PhraseListMatcher {
 public:
  bool Matches(const SearchText& text) const override {
    for (const Phrase& phrase : phrases_) {
      if (Find(text, phrase).Empty()) return false;
    }
    return true;
  }

  std::vector<bool> Highlight(const SearchText& text) const override {
    std::vector<bool> marks(text.Text().size() + 1, false);
    for (const Phrase& phrase : phrases_) {
      const ByteRange found = Find(text, phrase);
      if (found.Empty()) return marks;
      Mark(marks, found);
    }
    marks.back() = true;
    return marks;
  }
};

class PhraseMatcher final : public TextMatcher {
 public:
  bool Compile(std::string_view pattern) override {
    lowerPattern_ = ToLowerUtf8(pattern);
    phrase_ = WordSegments(lowerPattern_);
    return !pattern.empty();
  }

  bool Matches(const SearchText& text) const override { return !Find(text).Empty(); }

  std::vector<bool> Highlight(const SearchText& text) const override {
    std::vector<bool> marks(text.Text().size() + 1, false);
    const ByteRange found = Find(text);
    if (!found.Empty()) {
      Mark(marks, found);
      marks.back() = true;
    }
    return marks;
  }

 private:
  ByteRange Find(const SearchText& text) const {
    return FindPhrase(text.LowerText(), text.Words(), lowerPattern_, phrase_);
  }

  std::string lowerPattern_;
  Phrase phrase_;
};

class ExactMatcher final : public TextMatcher {
 public:
  bool Compile(std::string_view pattern) override {
    lowerPattern_ = ToLowerUtf8(pattern);
    return !lowerPattern_.empty();
  }

  bool Matches(const SearchText& text) const override {
    return lowerPattern_.empty() || text.LowerText().find(lowerPattern_) != std::string::npos;
  }

  std::vector<bool> Highlight(const SearchText& text) const override {
    const std::string& lower = text.LowerText();
    std::vector<bool> marks(lower.size() + 1, false);
    if (lowerPattern_.empty()) return marks;
    const size_t at = lower.find(lowerPattern_);
    if (at != std::string::npos) {
      Mark(marks, ByteRange{static_cast<uint32_t>(at), static_cast<uint32_t>(at + lowerPattern_.size())});
      marks.back() = true;
    }
    return marks;
  }

 private:
  std::string lowerPattern_;
};

class RegexMatcher final : public TextMatcher {
 public:
  RegexMatcher() { Regex::Create(regex_); }

  bool Compile(std::string_view pattern) override {
    regex_->Compile(pattern, RegexScope::Anywhere, RegexCase::Insensitive);
    return !pattern.empty();
  }

  bool Matches(const SearchText& text) const override { return regex_->Matches(text.Text()); }

  std::vector<bool> Highlight(const SearchText& text) const override { return regex_->Highlight(text.Text()); }

 private:
  std::unique_ptr<Regex> regex_;
};

class MatchAllMatcher final : public TextMatcher {
 public:
  bool Compile(std::string_view) override { return true; }
  bool Matches(const SearchText&) const override { return true; }
  std::vector<bool> Highlight(const SearchText& text) const override {
    std::vector<bool> marks(text.Text().size() + 1, false);
    marks.back() = true;
    return marks;
  }
};

class MatchNoneMatcher final : public TextMatcher {
 public:
  bool Compile(std::string_view) override { return false; }
  bool Matches(const SearchText&) const override { return false; }
  std::vector<bool> Highlight(const SearchText& text) const override {
    return std::vector<bool>(text.Text().size() + 1, false);
  }
};

}  // namespace

std::unique_ptr<TextMatcher> CreateTextMatcher(uint32_t kind) {
  switch (static_cast<MatcherKind>(kind)) {
    case MatcherKind::AnyWords: return std::make_unique<AnyWordsMatcher>();
    case MatcherKind::AllWords: return std::make_unique<AllWordsMatcher>();
    case MatcherKind::Phrase: return std::make_unique<PhraseMatcher>();
    case MatcherKind::Exact: return std::make_unique<ExactMatcher>();
    case MatcherKind::Regex: return std::make_unique<RegexMatcher>();
    case MatcherKind::MatchAll: return std::make_unique<MatchAllMatcher>();
  }
  return std::make_unique<MatchNoneMatcher>();
}

PhraseList ParsePhrases(std::string_view lowerPattern) {
  PhraseList phrases;
  Phrase current;
  bool inQuotes = false;
  auto close = [&] {
    if (!current.empty()) phrases.push_back(std::move(current));
    current.clear();
  };
  auto sink = [&](ByteRange segment, bool wordLike) {
    if (segment.Size() == 1 && lowerPattern[segment.start] == '"') {
      inQuotes = !inQuotes;
      close();
      return;
    }
    if (wordLike) current.push_back(segment);
    if (!inQuotes) close();
  };
  WordBreakEngine engine;
  size_t pos = 0;
  uint32_t c;
  while (NextLenientCodePoint(lowerPattern, pos, c)) engine.Feed(c, static_cast<uint32_t>(pos), sink);
  engine.Finish(sink);
  close();
  return phrases;
}

ByteRange FindWord(std::string_view lowerText, const std::vector<ByteRange>& words, std::string_view lowerPattern,
                   ByteRange word) {
  for (const ByteRange& w : words) {
    if (SameBytes(lowerText, w, lowerPattern, word)) return w;
  }
  return {};
}

ByteRange FindPhrase(std::string_view lowerText, const std::vector<ByteRange>& words, std::string_view lowerPattern,
                     const Phrase& phrase) {
  const size_t n = phrase.size();
  if (n == 0 || words.size() < n) return {};
  for (size_t i = 0; i + n <= words.size(); ++i) {
    size_t j = 0;
    while (j < n && SameBytes(lowerText, words[i + j], lowerPattern, phrase[j])) ++j;
    if (j == n) return ByteRange{words[i].start, words[i + n - 1].end};
  }
  return {};
}

}  // namespace bh
