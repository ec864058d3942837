#pragma once
// Natural ordering of names for listings: runs of digits compare by numeric
// value, everything else without regard to case, so "file2" sorts before
// "file10" and "File1" equals "file1".
#include <string_view>

namespace bh {

// Negative, 0 or positive. A leading byte 0x01 marks a text that sorts
// before every text without the marker.
int CompareNatural(std::string_view a, std::string_view b);

}  // namespace bh
