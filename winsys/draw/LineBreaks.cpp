// Line break opportunities: the pair rules of the Unicode line breaking
// algorithm over resolved classes, with the little state the rules that
// look past spaces, combining marks and numbers need.
#include <algorithm>

#include "winsys/draw/LineBreakTable.h"
#include "winsys/draw/TextEngine.h"

namespace bh::platform {

namespace {

using C = LineBreakClass;

struct Point {
  C cls = C::XX;
  uint8_t flags = 0;
  uint32_t index = 0;  // UTF-16 index where the code point starts
};

Point Lookup(char32_t c) {
  const LineBreakRange* begin = kLineBreakRanges;
  const LineBreakRange* end = kLineBreakRanges + kLineBreakRangeCount;
  const LineBreakRange* it =
      std::upper_bound(begin, end, c, [](char32_t v, const LineBreakRange& r) { return v < r.first; });
  if (it == begin || c > (it - 1)->last) return Point{};
  return Point{(it - 1)->value, (it - 1)->flags, 0};
}

// Classes that are not used as such: ambiguous, surrogates and unknown
// act as letters; complex-context marks as combining marks, the rest as
// letters; conditional Japanese starters as non-starters.
C Resolve(C c, uint8_t flags) {
  switch (c) {
    case C::AI:
    case C::SG:
    case C::XX:
      return C::AL;
    case C::SA:
      return (flags & kLineBreakMark) ? C::CM : C::AL;
    case C::CJ:
      return C::NS;
    default:
      return c;
  }
}

template <class... T>
bool In(C c, T... options) {
  return ((c == options) || ...);
}

bool IsHardBreak(C c) { return In(c, C::BK, C::CR, C::LF, C::NL); }

}  // namespace

std::vector<LineBreakOpportunity> LineBreakOpportunities(std::u16string_view text) {
  std::vector<Point> points;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const auto start = uint32_t(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    Point p = Lookup(c);
    p.cls = Resolve(p.cls, p.flags);
    p.index = start;
    points.push_back(p);
  }
  std::vector<LineBreakOpportunity> out;
  if (points.empty()) return out;

  // The state before position i: the effective previous class (a base
  // with its marks), the one before it, the last class that was not a
  // space, and what the number and emoji rules remember.
  C prev = points[0].cls;
  uint8_t prevFlags = points[0].flags;
  if (In(prev, C::CM, C::ZWJ)) prev = C::AL;
  C prevPrev = C::XX;
  C lastNonSpace = prev;
  bool zwBeforeSpaces = prev == C::ZW;
  bool rawPrevZwj = points[0].cls == C::ZWJ;
  int regional = prev == C::RI ? 1 : 0;
  bool inNumber = prev == C::NU;
  bool numberClosed = false;

  for (size_t i = 1; i < points.size(); ++i) {
    C next = points[i].cls;
    const uint8_t nextFlags = points[i].flags;
    const bool nextIsJoiner = next == C::ZWJ;
    int decision = -1;  // 0 no break, 1 break, 2 mandatory
    if (prev == C::BK) {
      decision = 2;
    } else if (prev == C::CR && next == C::LF) {
      decision = 0;
    } else if (In(prev, C::CR, C::LF, C::NL)) {
      decision = 2;
    } else if (IsHardBreak(next) || In(next, C::SP, C::ZW)) {
      decision = 0;
    } else if (zwBeforeSpaces) {
      decision = 1;
    } else if (rawPrevZwj) {
      decision = 0;
    } else if (In(next, C::CM, C::ZWJ) && !In(prev, C::SP)) {
      // A mark joins its base and the base keeps its class.
      rawPrevZwj = nextIsJoiner;
      continue;
    }
    if (In(next, C::CM, C::ZWJ)) next = C::AL;
    if (decision < 0) {
      const C before = lastNonSpace;
      const C after2 = i + 1 < points.size() ? points[i + 1].cls : C::XX;
      if (next == C::WJ || prev == C::WJ) {
        decision = 0;
      } else if (prev == C::GL) {
        decision = 0;
      } else if (next == C::GL && !In(prev, C::SP, C::BA, C::HY)) {
        decision = 0;
      } else if (In(next, C::CL, C::CP, C::EX, C::IS, C::SY)) {
        decision = 0;
      } else if (before == C::OP) {
        decision = 0;
      } else if (before == C::QU && next == C::OP) {
        decision = 0;
      } else if (In(before, C::CL, C::CP) && next == C::NS) {
        decision = 0;
      } else if (before == C::B2 && next == C::B2) {
        decision = 0;
      } else if (prev == C::SP) {
        decision = 1;
      } else if (next == C::QU || prev == C::QU) {
        decision = 0;
      } else if (next == C::CB || prev == C::CB) {
        decision = 1;
      } else if (In(next, C::BA, C::HY, C::NS) || prev == C::BB) {
        decision = 0;
      } else if (prevPrev == C::HL && In(prev, C::HY, C::BA)) {
        decision = 0;
      } else if (prev == C::SY && next == C::HL) {
        decision = 0;
      } else if (next == C::IN) {
        decision = 0;
      } else if ((In(prev, C::AL, C::HL) && next == C::NU) || (prev == C::NU && In(next, C::AL, C::HL))) {
        decision = 0;
      } else if ((prev == C::PR && In(next, C::ID, C::EB, C::EM)) || (In(prev, C::ID, C::EB, C::EM) && next == C::PO)) {
        decision = 0;
      } else if ((In(prev, C::PR, C::PO) && In(next, C::AL, C::HL)) ||
                 (In(prev, C::AL, C::HL) && In(next, C::PR, C::PO))) {
        decision = 0;
      } else if ((In(prev, C::PR, C::PO) && next == C::NU) ||
                 (In(prev, C::PR, C::PO) && In(next, C::OP, C::HY) && after2 == C::NU) ||
                 (In(prev, C::OP, C::HY) && next == C::NU) ||
                 (inNumber && In(next, C::NU, C::SY, C::IS, C::CL, C::CP)) ||
                 ((inNumber || numberClosed) && In(next, C::PO, C::PR))) {
        decision = 0;
      } else if ((prev == C::JL && In(next, C::JL, C::JV, C::H2, C::H3)) ||
                 (In(prev, C::JV, C::H2) && In(next, C::JV, C::JT)) || (In(prev, C::JT, C::H3) && next == C::JT)) {
        decision = 0;
      } else if ((In(prev, C::JL, C::JV, C::JT, C::H2, C::H3) && next == C::PO) ||
                 (prev == C::PR && In(next, C::JL, C::JV, C::JT, C::H2, C::H3))) {
        decision = 0;
      } else if (In(prev, C::AL, C::HL) && In(next, C::AL, C::HL)) {
        decision = 0;
      } else if (prev == C::IS && In(next, C::AL, C::HL)) {
        decision = 0;
      } else if ((In(prev, C::AL, C::HL, C::NU) && next == C::OP && !(nextFlags & kLineBreakWide)) ||
                 (prev == C::CP && !(prevFlags & kLineBreakWide) && In(next, C::AL, C::HL, C::NU))) {
        decision = 0;
      } else if (prev == C::RI && next == C::RI && regional % 2 == 1) {
        decision = 0;
      } else if (next == C::EM && (prev == C::EB || (prevFlags & kLineBreakPictographicUnassigned))) {
        decision = 0;
      } else {
        decision = 1;
      }
    }
    if (decision > 0) out.push_back(LineBreakOpportunity{points[i].index, decision == 2});
    // Move on: `next` becomes the previous character.
    if (next == C::NU) {
      inNumber = true;
      numberClosed = false;
    } else if (inNumber && In(next, C::SY, C::IS)) {
    } else if (inNumber && In(next, C::CL, C::CP)) {
      inNumber = false;
      numberClosed = true;
    } else {
      inNumber = false;
      numberClosed = false;
    }
    regional = next == C::RI ? regional + 1 : 0;
    if (next == C::ZW) {
      zwBeforeSpaces = true;
    } else if (next != C::SP) {
      zwBeforeSpaces = false;
    }
    if (next != C::SP) lastNonSpace = next;
    rawPrevZwj = nextIsJoiner;
    prevPrev = prev;
    prev = next;
    prevFlags = nextFlags;
  }
  out.push_back(LineBreakOpportunity{uint32_t(text.size()), true});
  return out;
}

}  // namespace bh::platform
