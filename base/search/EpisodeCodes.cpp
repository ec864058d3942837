#include "base/search/EpisodeCodes.h"

#include "base/search/SearchText.h"
#include "base/text/NumberText.h"

namespace bh {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to `maxDigits` digits at `pos`; false when there are none or more.
bool ReadDigits(std::string_view word, size_t& pos, size_t maxDigits, uint32_t& value) {
  const size_t first = pos;
  value = 0;
  while (pos < word.size() && IsDigit(word[pos])) value = value * 10 + static_cast<uint32_t>(word[pos++] - '0');
  const size_t n = pos - first;
  return n >= 1 && n <= maxDigits;
}

std::string TwoDigits(uint32_t n) {
  std::string text = n < 10 ? "0" : "";
  text += UIntToString(n);
  return text;
}

}  // namespace

uint32_t ParseEpisodeCode(std::string_view word) {
  if (word.empty() || word.size() > 8) return kNoEpisode;
  size_t pos = 0;
  uint32_t season = 0, episode = 0;
  if (word[0] == 'S' || word[0] == 's') {
    pos = 1;
    if (!ReadDigits(word, pos, 2, season)) return kNoEpisode;
    if (pos >= word.size() || (word[pos] != 'E' && word[pos] != 'e')) return kNoEpisode;
  } else {
    if (!ReadDigits(word, pos, 2, season)) return kNoEpisode;
    if (pos >= word.size() || (word[pos] != 'X' && word[pos] != 'x')) return kNoEpisode;
  }
  ++pos;
  if (!ReadDigits(word, pos, 3, episode) || pos != word.size()) return kNoEpisode;
  return season * 65536 + episode;
}

uint32_t FindEpisode(const SearchText& text, ByteRange* range) {
  const std::string& t = text.Text();
  for (const ByteRange& w : text.Words()) {
    if (w.end > t.size() || w.start > w.end) continue;
    const uint32_t code = ParseEpisodeCode(std::string_view(t).substr(w.start, w.end - w.start));
    if (code != kNoEpisode) {
      if (range) *range = w;
      return code;
    }
  }
  return kNoEpisode;
}

uint32_t FindDate(const SearchText& text, ByteRange* range) {
  const std::string& t = text.Text();
  int state = 0;
  uint32_t year = 0, month = 0;
  uint32_t yearStart = 0;
  for (const ByteRange& w : text.Words()) {
    if (w.end > t.size() || w.start > w.end) continue;
    const std::string_view word = std::string_view(t).substr(w.start, w.end - w.start);
    if (word.size() < 2 || word.size() > 4) continue;
    const uint32_t value = ParseUInt(word);
    if (state == 0) {
      if (value >= 1900 && value <= 2200) {
        year = value;
        yearStart = w.start;
        state = 1;
      }
    } else if (state == 1) {
      if (value >= 1 && value <= 12) {
        month = value;
        state = 2;
      }
    } else {
      uint32_t day = value;
      if (day == 0 && IsDigit(word[0])) {
        size_t pos = 0;
        ReadDigits(word, pos, word.size(), day);
      }
      if (day >= 1 && day <= 31) {
        if (range) *range = ByteRange{yearStart, w.end};
        return year * 65536 + month * 256 + day;
      }
    }
  }
  return kNoEpisode;
}

std::string FormatEpisodeCode(uint32_t code) {
  if (code < 65536) return UIntToString(code);
  std::string text = "S";
  text += TwoDigits(code / 65536);
  text += 'E';
  text += TwoDigits(code % 65536);
  return text;
}

std::string FormatDate(uint32_t date) {
  return UIntToString(date / 65536) + " " + UIntToString((date / 256) % 256) + " " + UIntToString(date % 256);
}

}  // namespace bh
