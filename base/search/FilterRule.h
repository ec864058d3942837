#pragma once
// Filter rules: whether one text field of a feed item is acceptable. A rule
// holds an optional match condition (a matcher that must match), an
// optional exclude condition (one that must not) and an episode range
// (episode codes outside it are refused). A new rule accepts every text.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/search/EpisodeCodes.h"
#include "base/search/TextMatcher.h"

namespace bh {

// What an episode range says of a text with neither episode code nor date.
enum class Unnumbered : bool { Refuse, Accept };

class EpisodeRange {
 public:
  virtual ~EpisodeRange() = default;

  // Stores the smaller of a and b as the low end and the larger as the high.
  virtual void Set(uint32_t a, uint32_t b, Unnumbered unnumbered);
  // A text with an episode code passes when the code lies in the range; one
  // with only a date always passes; one with neither as `unnumbered` says.
  // The outs receive what FindEpisode and FindDate found (or kNoEpisode).
  virtual bool Matches(const SearchText& text, uint32_t* episode = nullptr, uint32_t* date = nullptr) const;
  // One entry per byte of the text, true over the episode code's word or
  // else over the date, then the verdict of Matches.
  virtual std::vector<bool> Highlight(const SearchText& text, uint32_t* episode = nullptr,
                                      uint32_t* date = nullptr) const;

  uint32_t Low() const noexcept { return low_; }
  uint32_t High() const noexcept { return high_; }
  Unnumbered UnnumberedTexts() const noexcept { return unnumbered_; }

 private:
  uint32_t low_ = 0;
  uint32_t high_ = 0xFFFFFFFF;
  Unnumbered unnumbered_ = Unnumbered::Accept;
};

class FilterRule {
 public:
  // Highlight flags.
  static constexpr uint32_t kMatchBit = 1;
  static constexpr uint32_t kExcludeBit = 2;
  static constexpr uint32_t kRangeBit = 4;

  virtual ~FilterRule() = default;

  // Replaces the condition; an empty pattern removes it. A pattern that does
  // not compile still installs its matcher, which then matches as its kind
  // does for such patterns. Always true.
  bool SetMatch(uint32_t kind, std::string_view pattern);
  bool SetExclude(uint32_t kind, std::string_view pattern);
  void SetRange(uint32_t a, uint32_t b, Unnumbered unnumbered) { range_.Set(a, b, unnumbered); }
  void SetAll(uint32_t matchKind, std::string_view matchPattern, uint32_t excludeKind,
              std::string_view excludePattern, uint32_t a, uint32_t b, Unnumbered unnumbered);

  bool Matches(const SearchText& text, uint32_t* episode = nullptr, uint32_t* date = nullptr) const;
  // One entry per byte of the text plus one, each holding kMatchBit,
  // kExcludeBit and kRangeBit where the match condition, the exclude
  // condition and the range highlight it (the extra entry holds their
  // verdicts), followed by the overall verdict: 1 or 0.
  std::vector<uint32_t> Highlight(const SearchText& text, uint32_t* episode = nullptr,
                                  uint32_t* date = nullptr) const;

  const TextMatcher* Match() const noexcept { return match_.get(); }
  const TextMatcher* Exclude() const noexcept { return exclude_.get(); }
  const EpisodeRange& Range() const noexcept { return range_; }

 private:
  std::unique_ptr<TextMatcher> match_;
  std::unique_ptr<TextMatcher> exclude_;
  EpisodeRange range_;
};

}  // namespace bh
