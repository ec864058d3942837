#pragma once
// Line break classes of code points with the flags the pair rules need, as
// sorted ranges; code points outside every range are XX without flags.
// The data lives in LineBreakTable.cpp, written by
// tools/gen_line_break_table.py.
#include <cstddef>
#include <cstdint>

namespace bh::platform {

enum class LineBreakClass : uint8_t {
  XX, BK, CR, LF, NL, SP, ZW, WJ, GL, CB, OP, CL, CP, QU, NS, EX, SY, IS, PR, PO, NU, AL, HL, ID, IN, BA, BB, B2,
  HY, CM, ZWJ, SA, SG, AI, CJ, RI, EB, EM, H2, H3, JL, JV, JT,
};

// East Asian wide (F, W or H).
inline constexpr uint8_t kLineBreakWide = 1;
// Extended_Pictographic and not yet assigned.
inline constexpr uint8_t kLineBreakPictographicUnassigned = 2;
// A combining mark (Mn, Mc) of the complex-context class.
inline constexpr uint8_t kLineBreakMark = 4;

struct LineBreakRange {
  char32_t first;
  char32_t last;
  LineBreakClass value;
  uint8_t flags;
};

extern const LineBreakRange kLineBreakRanges[];
extern const size_t kLineBreakRangeCount;

}  // namespace bh::platform
