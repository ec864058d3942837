#include "base/url/UrlRequestParts.h"

#include "base/text/TextCutting.h"
#include "base/url/PercentEncoding.h"

namespace bh {

namespace {

bool IsControl(char c) noexcept { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

enum class Tabs { Refuse, Allow };

bool HasControl(std::string_view text, Tabs tabs) noexcept {
  for (const char c : text)
    if (IsControl(c) && !(c == '\t' && tabs == Tabs::Allow)) return true;
  return false;
}

}  // namespace

std::string UrlCookieHeaderValue(std::string_view cookiePart) {
  std::string out;
  out.reserve(cookiePart.size() + 8);
  for (size_t i = 0; i < cookiePart.size(); ++i) {
    const char c = cookiePart[i];
    if (IsControl(c) && c != '\t') continue;
    out.push_back(c);
    if (c == ';' && i + 1 < cookiePart.size()) out.push_back(' ');
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> UrlHeaderLines(std::string_view headerPart) {
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string decoded = UrlDecode(headerPart);
  TextSpan rest = TrimBlanks(TextSpan(decoded));
  // Every CR and every LF ends a line; empty lines fall out with their names.
  while (true) {
    const char* p = rest.begin();
    while (p != rest.end() && *p != '\r' && *p != '\n') ++p;
    TextSpan line(rest.begin(), p);
    TextSpan value = TakeAfterChar(line, ':');
    const TextSpan name = TrimBlanks(line);
    value = TrimBlanks(value);
    if (!name.empty() && !HasControl(name.View(), Tabs::Refuse) && !HasControl(value.View(), Tabs::Allow))
      lines.emplace_back(name.ToString(), value.ToString());
    if (p == rest.end()) break;
    rest.SetBegin(p + 1);
  }
  return lines;
}

}  // namespace bh
