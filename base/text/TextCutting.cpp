#include "base/text/TextCutting.h"

#include <algorithm>
#include <cstring>

namespace bh {

namespace {

inline char FoldAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

const char* Find(const char* first, const char* last, char c) noexcept {
  if (first == last) return last;
  const void* p = std::memchr(first, c, static_cast<size_t>(last - first));
  return p ? static_cast<const char*>(p) : last;
}

const char* FindLast(const char* first, const char* last, char c) noexcept {
  if (first == last) return nullptr;
  const void* p = memrchr(first, c, static_cast<size_t>(last - first));
  return static_cast<const char*>(p);
}

// End of the next word starting at `p` (not a blank), by the word rules.
const char* WordEnd(const char* p, const char* end, const WordOptions& o) noexcept {
  if (o.equalsIsWord && *p == '=') return p + 1;
  if ((*p == '"' && o.doubleQuotes) || (*p == '\'' && o.singleQuotes)) {
    const char quote = *p;
    for (const char* q = p + 1; q != end; ++q) {
      if (*q == quote) return q + 1;
      if (!o.quotesSpanLines && (*q == '\r' || *q == '\n')) return q;
    }
    return end;
  }
  const char* q = p;
  while (q != end) {
    const char c = *q;
    if (IsBlank(c) || (o.equalsIsWord && c == '=') || (o.doubleQuotes && c == '"') ||
        (o.singleQuotes && c == '\''))
      break;
    ++q;
  }
  return q;
}

}  // namespace

TextSpan TakeUntilChar(TextSpan& source, char c) noexcept {
  const char* at = Find(source.begin(), source.end(), c);
  if (at == source.end()) return TextSpan(source.begin(), source.begin());
  TextSpan taken(source.begin(), at);
  source.SetBegin(at + 1);
  return taken;
}

std::string TakeUntilChar(std::string& source, char c) {
  const size_t at = source.find(c);
  if (at == std::string::npos) return std::string();
  std::string taken = source.substr(0, at);
  source.erase(0, at + 1);
  return taken;
}

TextSpan TakeToken(TextSpan& source, char c) noexcept {
  const char* at = Find(source.begin(), source.end(), c);
  TextSpan taken(source.begin(), at);
  source.SetBegin(at == source.end() ? at : at + 1);
  return taken;
}

std::string TakeToken(std::string& source, char c) {
  const size_t at = source.find(c);
  if (at == std::string::npos) {
    std::string taken;
    taken.swap(source);
    return taken;
  }
  std::string taken = source.substr(0, at);
  source.erase(0, at + 1);
  return taken;
}

TextSpan TakeAfterChar(TextSpan& source, char c) noexcept {
  const char* at = Find(source.begin(), source.end(), c);
  if (at == source.end()) return TextSpan(source.end(), source.end());
  TextSpan taken(at + 1, source.end());
  source.SetEnd(at);
  return taken;
}

std::string TakeAfterChar(std::string& source, char c) {
  const size_t at = source.find(c);
  if (at == std::string::npos) return std::string();
  std::string taken = source.substr(at + 1);
  source.resize(at);
  return taken;
}

std::string TakeUntilLastChar(std::string& source, char c) {
  const char* at = FindLast(source.data(), source.data() + source.size(), c);
  if (!at) return std::string();
  const size_t pos = static_cast<size_t>(at - source.data());
  std::string taken = source.substr(0, pos);
  source.erase(0, pos + 1);
  return taken;
}

std::string TakeAfterLastChar(std::string& source, char c) {
  const char* at = FindLast(source.data(), source.data() + source.size(), c);
  if (!at) return std::string();
  const size_t pos = static_cast<size_t>(at - source.data());
  std::string taken = source.substr(pos + 1);
  source.resize(pos);
  return taken;
}

std::string CutHead(std::string& source, size_t position, size_t skip) {
  std::string taken = source.substr(0, position);
  source.erase(0, std::min(source.size(), position + skip));
  return taken;
}

TextSpan TakeLine(TextSpan& source) noexcept {
  const char* p = source.begin();
  while (p != source.end() && *p != '\r' && *p != '\n') ++p;
  TextSpan line(source.begin(), p);
  if (p != source.end()) {
    if (*p == '\r' && p + 1 != source.end() && p[1] == '\n') ++p;
    ++p;
  }
  source.SetBegin(p);
  return line;
}

TextSpan NextWord(TextSpan& source, const WordOptions& options) noexcept {
  const char* p = source.begin();
  while (p != source.end() && IsBlank(*p)) ++p;
  source.SetBegin(p);
  if (p == source.end()) return TextSpan(p, p);
  const char* e = WordEnd(p, source.end(), options);
  source.SetBegin(e);
  return TextSpan(p, e);
}

std::string NextWord(std::string& source, const WordOptions& options) {
  TextSpan span(source);
  const TextSpan word = NextWord(span, options);
  std::string result = word.ToString();
  source.erase(0, static_cast<size_t>(span.begin() - source.data()));
  return result;
}

std::string PrefixBeforeChar(const std::string& text, char c) {
  const size_t at = text.find(c);
  return at == std::string::npos ? text : text.substr(0, at);
}

bool StripPrefixIfPresent(std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return false;
  text.erase(0, prefix.size());
  return true;
}

std::string TrimChar(std::string_view text, char c) {
  const size_t first = text.find_first_not_of(c);
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(c);
  return std::string(text.substr(first, last - first + 1));
}

std::string ToLowerAscii(std::string text) {
  for (char& c : text) c = FoldAscii(c);
  return text;
}

TextSpan TrimBlanks(TextSpan text) noexcept {
  const char* b = text.begin();
  const char* e = text.end();
  while (b != e && IsBlank(*b)) ++b;
  while (e != b && IsBlank(e[-1])) --e;
  return TextSpan(b, e);
}

std::string_view TrimBlankBytes(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWithNoCase(TextSpan text, std::string_view word) noexcept {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (FoldAscii(text[i]) != FoldAscii(word[i])) return false;
  return true;
}

bool EqualsNoCase(std::string_view text, std::string_view literal) noexcept {
  if (text.size() != literal.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (FoldAscii(text[i]) != FoldAscii(literal[i])) return false;
  return true;
}

const char* FindByteNoCase(const char* first, const char* last, char c) noexcept {
  const char f = FoldAscii(c);
  for (const char* p = first; p != last; ++p)
    if (FoldAscii(*p) == f) return p;
  return last;
}

std::vector<std::string> SplitString(std::string_view text, char c) {
  std::vector<std::string> out;
  for (const TextSpan& s : SplitSpan(TextSpan(text), c)) out.push_back(s.ToString());
  return out;
}

std::vector<TextSpan> SplitSpan(TextSpan text, char c) {
  std::vector<TextSpan> out;
  if (text.empty()) return out;
  const char* start = text.begin();
  for (;;) {
    const char* at = Find(start, text.end(), c);
    out.emplace_back(start, at);
    if (at == text.end()) break;
    start = at + 1;
  }
  return out;
}

std::vector<TextSpan> SplitLines(TextSpan text, EmptyLines emptyLines) {
  std::vector<TextSpan> out;
  if (text.empty()) return out;
  const bool drop = emptyLines == EmptyLines::Drop;
  const char* start = text.begin();
  const char* p = start;
  while (p != text.end()) {
    if (*p == '\r' || *p == '\n') {
      if (!(drop && p == start)) out.emplace_back(start, p);
      if (*p == '\r' && p + 1 != text.end() && p[1] == '\n') ++p;
      start = ++p;
    } else {
      ++p;
    }
  }
  if (!(drop && p == start)) out.emplace_back(start, p);
  return out;
}

std::vector<std::string> SplitLines(std::string_view text, EmptyLines emptyLines) {
  return SpansToStrings(SplitLines(TextSpan(text), emptyLines));
}

std::string JoinStrings(const std::vector<std::string>& strings, char c) {
  std::string out;
  for (const std::string& s : strings) {
    if (!out.empty()) out.push_back(c);
    out += s;
  }
  return out;
}

std::vector<std::string> SpansToStrings(std::vector<TextSpan> spans) {
  std::vector<std::string> out;
  out.reserve(spans.size());
  for (const TextSpan& s : spans) out.push_back(s.ToString());
  return out;
}

std::vector<std::string> StringListAppend(std::vector<std::string> list, std::string_view text) {
  list.emplace_back(text);
  return list;
}

std::string PopBackString(std::vector<std::string>& list) {
  std::string last = std::move(list.back());
  list.pop_back();
  return last;
}

}  // namespace bh
