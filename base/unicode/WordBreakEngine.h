#pragma once
// Word boundaries after UAX #29, driven one code point at a time. The rules
// are those of the annex without the emoji-modifier and regional-indicator
// rules, on this system's word-break classes (UnicodeProperties.h); the
// classes Space, Regional_Indicator, E_Base and E_Modifier take part in no
// rule and behave like Other.
//
// Every segment is handed to the sink as it is closed, with its byte range
// and whether it holds a letter or a number; segments never overlap and
// come in text order.
#include <cstdint>

#include "base/text/ByteRange.h"
#include "base/unicode/UnicodeProperties.h"

namespace bh {

class WordBreakEngine {
 public:
  // `end` is the offset just after the code point's last byte.
  // Sink: void(ByteRange segment, bool wordLike).
  template <typename Sink>
  void Feed(uint32_t codePoint, uint32_t end, Sink&& sink) {
    const WordBreak wb = WordBreakClass(codePoint);
    // Extend, Format and ZWJ attach to what precedes them (WB4): they are
    // not looked at by the rules and move no boundary.
    if ((wb == WordBreak::Extend || wb == WordBreak::Format || wb == WordBreak::ZWJ) && count_ > 0 &&
        !IsNewline(lastTaken_)) {
      return;
    }
    const MajorClass major = CharClass(codePoint);
    Taken taken{wb, major == MajorClass::Letter || major == MajorClass::Number, end};
    lastTaken_ = wb;
    if (count_ == 2) {
      Decide(taken.wb, sink);
      b_ = l_;
      hasB_ = true;
      l_ = r_;
      r_ = taken;
    } else if (count_ == 1) {
      r_ = taken;
      count_ = 2;
    } else {
      l_ = taken;
      count_ = 1;
    }
  }

  template <typename Sink>
  void Finish(Sink&& sink) {
    if (count_ == 2) {
      Decide(WordBreak::Other, sink);
      l_ = r_;
    }
    if (count_ > 0) {
      wordLike_ = wordLike_ || l_.wordLike;
      sink(ByteRange{start_, l_.end}, wordLike_);
    }
    *this = WordBreakEngine();
  }

  // Whether there is no boundary between l and r, given the code point
  // before l (b) and the one after r (a); absent neighbours count as Other.
  static bool Joins(WordBreak b, WordBreak l, WordBreak r, WordBreak a) noexcept;

 private:
  struct Taken {
    WordBreak wb = WordBreak::Other;
    bool wordLike = false;
    uint32_t end = 0;
  };

  static bool IsNewline(WordBreak wb) noexcept {
    return wb == WordBreak::CR || wb == WordBreak::LF || wb == WordBreak::Newline;
  }

  // Decides the boundary between l_ and r_ and closes the segment that ends
  // with l_ when there is one.
  template <typename Sink>
  void Decide(WordBreak after, Sink&& sink) {
    wordLike_ = wordLike_ || l_.wordLike;
    if (Joins(hasB_ ? b_.wb : WordBreak::Other, l_.wb, r_.wb, after)) return;
    sink(ByteRange{start_, l_.end}, wordLike_);
    start_ = l_.end;
    wordLike_ = false;
  }

  Taken b_, l_, r_;
  bool hasB_ = false;
  int count_ = 0;  // how many of l_ and r_ are filled
  WordBreak lastTaken_ = WordBreak::Other;
  uint32_t start_ = 0;
  bool wordLike_ = false;
};

}  // namespace bh
