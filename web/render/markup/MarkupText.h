#pragma once
// Byte-wise text functions of the markup renderer. Each returns a new string
// and never fails; all work on bytes, so UTF-8 passes through unchanged.
#include <string>
#include <string_view>

namespace bh {

// The HTML escapes (< > & ' ") with a line feed written as `lineFeed` and
// every other byte below 0x20 (a carriage return included) as a blank.
std::string EscapeMarkupText(std::string_view text, std::string_view lineFeed);
// An attribute value: the HTML escapes, every byte below 0x20 a blank.
inline std::string EscapeMarkupAttribute(std::string_view text) { return EscapeMarkupText(text, " "); }
// The content of a textarea: the HTML escapes; CR LF and a lone CR become
// one line feed; other bytes below 0x20 a blank.
std::string EscapeTextareaText(std::string_view text);
// A blank that opens the text or follows a plain blank becomes "&#8197;",
// so a run of blanks alternates between the entity and a plain blank.
std::string SpaceRunsToEntities(std::string_view text);
// A value of a data block: unchanged when it needs no quoting, else in
// double quotes with bytes 0-31, '"' and '%' written as %XX.
std::string QuoteDataValue(std::string_view value);

// The text without leading and trailing bytes 0x00-0x20.
std::string MarkupTrim(std::string_view text);
// True when `text` begins with `word` (ASCII letters compared without case),
// is longer than it, and the byte after it is above 0x20.
bool MatchLinkPrefix(std::string_view text, std::string_view word) noexcept;
// The part of `text` before its first line end (LF, CR or CR LF); `text`
// keeps only what follows that line end, or becomes empty.
std::string FirstLine(std::string& text);

}  // namespace bh
