#include "base/unicode/WordBreakEngine.h"

namespace bh {

namespace {

using W = WordBreak;

bool AHLetter(W w) { return w == W::ALetter || w == W::HebrewLetter; }
bool MidLetterish(W w) { return w == W::MidLetter || w == W::MidNumLet || w == W::SingleQuote; }
bool MidNumish(W w) { return w == W::MidNum || w == W::MidNumLet || w == W::SingleQuote; }
bool Newline(W w) { return w == W::CR || w == W::LF || w == W::Newline; }

}  // namespace

bool WordBreakEngine::Joins(W b, W l, W r, W a) noexcept {
  if (l == W::CR && r == W::LF) return true;                                         // WB3
  if (Newline(l) || Newline(r)) return false;                                        // WB3a, WB3b
  if (l == W::ZWJ && (r == W::GlueAfterZwj || r == W::EBaseGAZ)) return true;       // WB3c
  if (AHLetter(l) && AHLetter(r)) return true;                                       // WB5
  if (AHLetter(l) && MidLetterish(r) && AHLetter(a)) return true;                    // WB6
  if (AHLetter(b) && MidLetterish(l) && AHLetter(r)) return true;                    // WB7
  if (l == W::HebrewLetter && r == W::SingleQuote) return true;                      // WB7a
  if (l == W::HebrewLetter && r == W::DoubleQuote && a == W::HebrewLetter) return true;  // WB7b
  if (b == W::HebrewLetter && l == W::DoubleQuote && r == W::HebrewLetter) return true;  // WB7c
  if (l == W::Numeric && r == W::Numeric) return true;                               // WB8
  if (AHLetter(l) && r == W::Numeric) return true;                                   // WB9
  if (l == W::Numeric && AHLetter(r)) return true;                                   // WB10
  if (b == W::Numeric && MidNumish(l) && r == W::Numeric) return true;               // WB11
  if (l == W::Numeric && MidNumish(r) && a == W::Numeric) return true;               // WB12
  if (l == W::Katakana && r == W::Katakana) return true;                             // WB13
  if ((AHLetter(l) || l == W::Numeric || l == W::Katakana || l == W::ExtendNumLet) &&
      r == W::ExtendNumLet) {
    return true;                                                                     // WB13a
  }
  if (l == W::ExtendNumLet && (AHLetter(r) || r == W::Numeric || r == W::Katakana)) return true;  // WB13b
  return false;
}

}  // namespace bh
