#pragma once
// Grapheme cluster break classes of code points, as sorted ranges; code
// points outside every range are Other. The data lives in
// GraphemeTable.cpp, written by tools/gen_grapheme_table.py.
#include <cstddef>
#include <cstdint>

namespace bh::platform {

enum class GraphemeClass : uint8_t {
  Other,
  CR,
  LF,
  Control,
  Extend,
  ZWJ,
  RegionalIndicator,
  Prepend,
  SpacingMark,
  L,
  V,
  T,
  LV,
  LVT,
  ExtendedPictographic,
};

struct GraphemeRange {
  char32_t first;
  char32_t last;
  GraphemeClass value;
};

extern const GraphemeRange kGraphemeRanges[];
extern const size_t kGraphemeRangeCount;

}  // namespace bh::platform
