#pragma once
// Folding of names into a canonical key, so that spellings a reader would
// take for the same name coincide: compatibility forms become their plain
// equivalents (full-width letters, ligatures, circled digits, mathematical
// alphabets, Hangul syllables as jamo), combining marks come in canonical
// order, case is folded, and accents are stripped from Latin, Greek,
// Cyrillic and Hebrew letters. The output is not recomposed.
//
// The result may still hold any ASCII byte of the input, and some
// compatibility characters fold to "/", "\" or "." (U+FF0F, U+FF3C, U+FE68,
// U+2100, U+2024, U+2025, U+2026, ...): callers that use a folded name as a
// file name must check it themselves.
#include <string>
#include <string_view>

namespace bh {

enum class FoldCase : bool { No, Yes };
enum class StripAccents : bool { No, Yes };

// Never fails; bytes that do not decode are dropped.
std::string TextFold(std::string_view text, FoldCase foldCase, StripAccents stripAccents);

}  // namespace bh
