#pragma once
// Episode codes (S01E02, 1x02) and dates (2021-05-10) found among the words
// of a text, packed into one number so that they compare as ranges:
// season × 65536 + episode, and year × 65536 + month × 256 + day.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text/ByteRange.h"

namespace bh {

class SearchText;

inline constexpr uint32_t kNoEpisode = 0xFFFFFFFF;

// "S" or "s", one or two season digits, "E" or "e", one to three episode
// digits; or one or two season digits, "X" or "x", one to three episode
// digits. The word must be 1 to 8 bytes and end with the episode digits.
uint32_t ParseEpisodeCode(std::string_view word);

// The code of the first word that is one; its range goes to `range`.
uint32_t FindEpisode(const SearchText& text, ByteRange* range = nullptr);

// A year (1900-2200), then a month (1-12), then a day (1-31, also read from
// the leading digits of words such as 10th), each a word of 2 to 4 bytes,
// other words in between ignored. The range runs from the year's word to
// the day's word.
uint32_t FindDate(const SearchText& text, ByteRange* range = nullptr);

// S01E02 style, or the bare number below 65536.
std::string FormatEpisodeCode(uint32_t code);
// "2021 5 10".
std::string FormatDate(uint32_t date);

}  // namespace bh
