#include "base/html/HtmlEntities.h"

#include <algorithm>
#include <cstring>

#include "base/text/NumberText.h"
#include "base/text/Utf8.h"

namespace bh {

namespace {

// Names longer than this are never looked up, so a reference cannot make the
// decoder copy and compare long runs of text.
constexpr size_t kLongestName = 11;

void AppendCodePoint(std::string& out, uint32_t codePoint) {
  char buf[5];
  size_t n;
  if (EncodeUtf8(codePoint, buf, n)) out.append(buf, n);
}

struct XmlName {
  const char* name;
  char value;
};
constexpr XmlName kXmlNames[] = {{"amp", '&'}, {"gt", '>'}, {"lt", '<'}, {"apos", '\''}, {"quot", '"'}};

enum class Names { Html, Xml };

std::string Decode(const char* first, const char* last, Names names) {
  std::string out;
  out.reserve(static_cast<size_t>(last - first));
  const char* p = first;
  while (p != last) {
    const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(last - p)));
    if (!amp) {
      out.append(p, last);
      break;
    }
    out.append(p, amp);
    const char* nameBegin = amp + 1;
    const char* semi =
        static_cast<const char*>(std::memchr(nameBegin, ';', static_cast<size_t>(last - nameBegin)));
    if (!semi) {
      out.push_back('&');
      p = nameBegin;
      continue;
    }
    p = semi + 1;
    const std::string_view name(nameBegin, static_cast<size_t>(semi - nameBegin));
    if (name.size() > kLongestName) {
      out.append(amp, p);
      continue;
    }
    if (!name.empty() && name[0] == '#') {
      uint32_t codePoint;
      if (name.size() >= 2 && name[1] == 'x')
        codePoint = ParseHex32(name.data() + 2, name.data() + name.size());
      else
        codePoint = ParseUInt(name.data() + 1, name.data() + name.size());
      AppendCodePoint(out, codePoint);
      continue;
    }
    char lower[kLongestName];
    for (size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view folded(lower, name.size());
    if (names == Names::Html) {
      if (const HtmlEntity* e = FindHtmlEntity(folded)) {
        AppendCodePoint(out, e->first);
        if (e->second) AppendCodePoint(out, e->second);
        continue;
      }
    } else {
      const auto hit = std::find_if(std::begin(kXmlNames), std::end(kXmlNames),
                                    [&](const XmlName& x) { return folded == x.name; });
      if (hit != std::end(kXmlNames)) {
        out.push_back(hit->value);
        continue;
      }
    }
    out.append(amp, p);
  }
  return out;
}

}  // namespace

const HtmlEntity* FindHtmlEntity(std::string_view lowerName) noexcept {
  const std::span<const HtmlEntity> table = HtmlEntityTable();
  const auto it = std::lower_bound(table.begin(), table.end(), lowerName,
                                   [](const HtmlEntity& e, std::string_view n) { return std::string_view(e.name) < n; });
  if (it == table.end() || std::string_view(it->name) != lowerName) return nullptr;
  return &*it;
}

std::string DecodeHtmlEntities(const char* first, const char* last) { return Decode(first, last, Names::Html); }

std::string DecodeXmlEntities(const char* first, const char* last) { return Decode(first, last, Names::Xml); }

}  // namespace bh
