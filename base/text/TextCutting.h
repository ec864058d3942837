#pragma once
// Cutting text into fields, lines and words from the front or the back. The
// span forms narrow a TextSpan and never allocate; the string forms shorten
// the source string and return the taken taken. All work on bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/TextSpan.h"

namespace bh {

// The part before the first `c`; the source then begins after it. When `c`
// does not occur: an empty result and the source unchanged.
TextSpan TakeUntilChar(TextSpan& source, char c) noexcept;
std::string TakeUntilChar(std::string& source, char c);

// As TakeUntilChar, but when `c` does not occur the whole text is taken.
TextSpan TakeToken(TextSpan& source, char c) noexcept;
std::string TakeToken(std::string& source, char c);

// The part after the first `c`; the source then ends before it.
TextSpan TakeAfterChar(TextSpan& source, char c) noexcept;
std::string TakeAfterChar(std::string& source, char c);

// Around the last `c`: the part before it (source keeps what follows), or
// the part after it (source keeps what precedes).
std::string TakeUntilLastChar(std::string& source, char c);
std::string TakeAfterLastChar(std::string& source, char c);

// The part before `position`; the source then begins `skip` bytes later.
std::string CutHead(std::string& source, size_t position, size_t skip);

// The text up to the first CR or LF; the span then begins after the break
// (LF, CR, or CR LF). Without a break the whole rest is taken.
TextSpan TakeLine(TextSpan& source) noexcept;

struct WordOptions {
  bool equalsIsWord = false;
  bool doubleQuotes = false;
  bool singleQuotes = false;
  bool quotesSpanLines = false;
};

// The next word after leading blanks: "=" alone (when enabled), a quoted
// word with its quotes, or a run up to a blank, "=" or quote.
TextSpan NextWord(TextSpan& source, const WordOptions& options) noexcept;
std::string NextWord(std::string& source, const WordOptions& options);

std::string PrefixBeforeChar(const std::string& text, char c);
bool StripPrefixIfPresent(std::string& text, std::string_view twoBytePrefix);
std::string TrimChar(std::string_view text, char c);
std::string ToLowerAscii(std::string text);

// Bytes up to 0x20 are blanks.
inline bool IsBlank(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }
TextSpan TrimBlanks(TextSpan text) noexcept;
std::string_view TrimBlankBytes(std::string_view text) noexcept;

// Whether the span has at least the word's length and begins with it (ASCII
// case folded).
bool StartsWithNoCase(TextSpan text, std::string_view word) noexcept;
bool EqualsNoCase(std::string_view text, std::string_view literal) noexcept;
inline bool EqualsNoCase(TextSpan text, std::string_view literal) noexcept {
  return EqualsNoCase(text.View(), literal);
}
const char* FindByteNoCase(const char* first, const char* last, char c) noexcept;

// Fields between the occurrences of `c`, empty fields kept; an empty text
// gives no fields.
std::vector<std::string> SplitString(std::string_view text, char c);
std::vector<TextSpan> SplitSpan(TextSpan text, char c);

enum class EmptyLines { Keep, Drop };
std::vector<std::string> SplitLines(std::string_view text, EmptyLines emptyLines);
std::vector<TextSpan> SplitLines(TextSpan text, EmptyLines emptyLines);

// With `c` between neighbours; nothing is written while the result is
// still empty, so leading empty strings leave no trace.
std::string JoinStrings(const std::vector<std::string>& strings, char c);
std::vector<std::string> SpansToStrings(std::vector<TextSpan> spans);
std::vector<std::string> StringListAppend(std::vector<std::string> list, std::string_view text);
std::string PopBackString(std::vector<std::string>& list);

}  // namespace bh
