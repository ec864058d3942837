#include "net/http/HttpText.h"

#include <algorithm>

#include "base/text/TextCutting.h"

namespace bh {

namespace {

signed char FoldAscii(char c) noexcept {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return static_cast<signed char>(c);
}

}  // namespace

int CompareNoCase(std::string_view text, TextSpan span) noexcept {
  size_t i = 0;
  for (; i < text.size() && i < span.size(); ++i) {
    const signed char a = FoldAscii(text[i]);
    const signed char b = FoldAscii(span[i]);
    if (a != b) return a > b ? 1 : -1;
  }
  if (i == text.size()) return i == span.size() ? 0 : -1;
  return 1;
}

std::optional<TextSpan> CutAtByte(TextSpan& span, char c) noexcept {
  const char* at = std::find(span.begin(), span.end(), c);
  if (at == span.end()) return std::nullopt;
  TextSpan rest(at + 1, span.end());
  span.SetEnd(at);
  return rest;
}

size_t FindSubstring(std::string_view text, std::string_view needle) noexcept {
  if (needle.empty() || text.empty()) return 0;
  const size_t at = text.find(needle);
  return at == std::string_view::npos ? text.size() : at;
}

TextSpan NextToken(TokenCursor& cursor, StopAtEquals stopAtEquals, QuoteKinds quotes,
                   QuotesSpanLines quotesSpanLines) noexcept {
  WordOptions options;
  options.equalsIsWord = stopAtEquals == StopAtEquals::Yes;
  options.doubleQuotes = quotes == QuoteKinds::Double || quotes == QuoteKinds::Both;
  options.singleQuotes = quotes == QuoteKinds::Single || quotes == QuoteKinds::Both;
  options.quotesSpanLines = quotesSpanLines == QuotesSpanLines::Yes;
  TextSpan rest(cursor.position, cursor.end);
  const TextSpan token = NextWord(rest, options);
  cursor.position = rest.begin();
  return token;
}

}  // namespace bh
