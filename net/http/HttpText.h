#pragma once
// Small byte-string operations shared by the HTTP server, the HTTP client and
// the proxy client.
#include <optional>
#include <string>
#include <string_view>

#include "base/text/TextSpan.h"

namespace bh {

// -1, 0 or 1. ASCII capitals fold to small letters; other bytes compare as
// signed 8-bit numbers, so bytes from 0x80 sort before every ASCII byte.
int CompareNoCase(std::string_view text, TextSpan span) noexcept;

// Shortens `span` to end before the first `c` and answers the bytes after it;
// without a `c` the span stays and the answer is nothing.
std::optional<TextSpan> CutAtByte(TextSpan& span, char c) noexcept;

// The offset of the first occurrence of `needle`, or text.size() when there
// is none; an empty needle or text gives 0.
size_t FindSubstring(std::string_view text, std::string_view needle) noexcept;

struct TokenCursor {
  const char* position;
  const char* end;
};
enum class StopAtEquals { No, Yes };
enum class QuoteKinds { None, Double, Single, Both };
enum class QuotesSpanLines { No, Yes };

// The next token after bytes below 0x21: "=" alone (when asked), a quoted
// token with its quotes, or a run up to a blank, "=" or an enabled quote.
TextSpan NextToken(TokenCursor& cursor, StopAtEquals stopAtEquals, QuoteKinds quotes,
                   QuotesSpanLines quotesSpanLines) noexcept;

}  // namespace bh
