#include "base/search/FilterRule.h"

#include <algorithm>

#include "base/search/SearchText.h"

namespace bh {

namespace {

std::unique_ptr<TextMatcher> MakeCondition(uint32_t kind, std::string_view pattern) {
  if (pattern.empty()) return nullptr;
  std::unique_ptr<TextMatcher> matcher = CreateTextMatcher(kind);
  matcher->Compile(pattern);
  return matcher;
}

void AddBits(std::vector<uint32_t>& flags, const std::vector<bool>& marks, uint32_t bit) {
  if (marks.size() != flags.size()) return;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i]) flags[i] |= bit;
  }
}

}  // namespace

void EpisodeRange::Set(uint32_t a, uint32_t b, Unnumbered unnumbered) {
  low_ = std::min(a, b);
  high_ = std::max(a, b);
  unnumbered_ = unnumbered;
}

bool EpisodeRange::Matches(const SearchText& text, uint32_t* episodeOut, uint32_t* dateOut) const {
  const uint32_t date = FindDate(text);
  const uint32_t episode = FindEpisode(text);
  if (dateOut) *dateOut = date;
  if (episodeOut) *episodeOut = episode;
  if (episode == kNoEpisode && date == kNoEpisode) return unnumbered_ == Unnumbered::Accept;
  if (episode == kNoEpisode) return true;
  return episode >= low_ && episode <= high_;
}

std::vector<bool> EpisodeRange::Highlight(const SearchText& text, uint32_t* episode, uint32_t* date) const {
  std::vector<bool> marks(text.Text().size() + 1, false);
  ByteRange found;
  if (FindEpisode(text, &found) != kNoEpisode || FindDate(text, &found) != kNoEpisode) {
    for (size_t i = found.start; i < found.end && i + 1 < marks.size(); ++i) marks[i] = true;
  }
  marks.back() = Matches(text, episode, date);
  return marks;
}

bool FilterRule::SetMatch(uint32_t kind, std::string_view pattern) {
  match_.reset();
  match_ = MakeCondition(kind, pattern);
  return true;
}

bool FilterRule::SetExclude(uint32_t kind, std::string_view pattern) {
  exclude_.reset();
  exclude_ = MakeCondition(kind, pattern);
  return true;
}

void FilterRule::SetAll(uint32_t matchKind, std::string_view matchPattern, uint32_t excludeKind,
                        std::string_view excludePattern, uint32_t a, uint32_t b, Unnumbered unnumbered) {
  SetMatch(matchKind, matchPattern);
  SetExclude(excludeKind, excludePattern);
  SetRange(a, b, unnumbered);
}

bool FilterRule::Matches(const SearchText& text, uint32_t* episode, uint32_t* date) const {
  if (match_ && !match_->Matches(text)) return false;
  if (exclude_ && exclude_->Matches(text)) return false;
  return range_.Matches(text, episode, date);
}

std::vector<uint32_t> FilterRule::Highlight(const SearchText& text, uint32_t* episode, uint32_t* date) const {
  std::vector<uint32_t> flags(text.Text().size() + 1, 0);
  if (match_) AddBits(flags, match_->Highlight(text), kMatchBit);
  if (exclude_) AddBits(flags, exclude_->Highlight(text), kExcludeBit);
  AddBits(flags, range_.Highlight(text, episode, date), kRangeBit);
  const uint32_t verdicts = flags.back();
  const bool accepted =
      (!match_ || (verdicts & kMatchBit)) && !(verdicts & kExcludeBit) && (verdicts & kRangeBit);
  flags.push_back(accepted ? 1 : 0);
  return flags;
}

}  // namespace bh
