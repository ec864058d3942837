#pragma once
// Display texts that read the number and byte styles beside the unit
// formatter: fixed decimals in a style's decimal character, ratios with
// "<" and ">" forms, chart scale steps, and numbers typed back in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/numbers/DisplayStyle.h"

namespace bh {

enum class Grouping { Off, On };

// With number style `index`: `places` decimals (at most 8; 0 truncates
// toward zero), grouped when asked and the style has a separator. Empty for
// an index of 32 or more.
std::string FormatFixedDecimal(uint32_t index, double value, unsigned places, Grouping group);

// numerator / denominator: "-" for 0/0, "> limit" for anything above the
// limit (or a zero denominator), "< 0.01" and kin below the smallest step
// that `places` can show.
std::string FormatRatio(uint32_t index, uint64_t numerator, uint64_t denominator, unsigned places,
                        uint32_t limit);

// The steps of chart scales in ascending order: the decimal ladder (1, 2,
// 2.5, 5 and their decades) for base-1000 styles and styles without units,
// else the base-1024 ladder of the style's largest unit.
const std::vector<uint64_t>& ScaleSteps(const DisplayStyle& style);

// The first step of the style's chart ladder that is not below `value`;
// values above the last step are returned unchanged.
uint64_t RoundUpToScaleStep(uint64_t value, const DisplayStyle& style);
// An index above 9 uses style 0.
uint64_t NumberDisplayScale(uint64_t value, uint32_t index);
uint64_t ByteDisplayScale(uint64_t value, uint32_t index);

// Text typed with number style `index`'s decimal character; blanks and
// control bytes around it are ignored. 0 for text that is not a number.
long double ParseDisplayNumber(uint32_t index, std::string_view text);

}  // namespace bh
