#include "base/html/HtmlParser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/html/HtmlEntities.h"
#include "base/text/TextCutting.h"
#include "core/object/PropertyMap.h"

namespace bh {

namespace {

enum class Rules { Html, Xml };

const Value kNameKey(int32_t{0});
const Value kChildrenKey(int32_t{1});

constexpr std::string_view kRawTextElements[] = {"script", "style", "textarea", "title"};
constexpr std::string_view kVoidElements[] = {"area", "base",  "br",    "col",    "embed", "hr",    "img",
                                              "input", "link", "meta", "param", "source", "track", "wbr"};

template <size_t N>
bool IsIn(const std::string_view (&set)[N], std::string_view name) noexcept {
  return std::find(std::begin(set), std::end(set), name) != std::end(set);
}

const char* Search(const char* from, const char* last, std::string_view needle) noexcept {
  if (static_cast<size_t>(last - from) < needle.size()) return nullptr;
  const char* hit = std::search(from, last, needle.begin(), needle.end());
  return hit == last ? nullptr : hit;
}

// Drops one pair of surrounding quotes: a leading quote, and the last byte
// when it is the same quote and not the first.
std::string_view StripQuotes(std::string_view word) noexcept {
  if (word.empty() || (word[0] != '"' && word[0] != '\'')) return word;
  const char quote = word[0];
  if (word.size() > 1 && word.back() == quote) return word.substr(1, word.size() - 2);
  return word.substr(1);
}

class TreeBuilder {
 public:
  explicit TreeBuilder(Rules rules) : rules_(rules) { lists_.emplace_back(); }

  void Run(const char* first, const char* last);
  ValueList TakeResult() {
    CloseFrom(1);
    return std::move(lists_[0]);
  }

 private:
  std::string Decode(std::string_view text) const {
    return rules_ == Rules::Html ? DecodeHtmlEntities(text) : DecodeXmlEntities(text);
  }
  // Closes the element whose list is at stack position `level` and every
  // element inside it.
  void CloseFrom(size_t level) {
    while (lists_.size() > level) {
      ValueList children = std::move(lists_.back());
      lists_.pop_back();
      names_.pop_back();
      lists_.back().back().MutableMap().Set(kChildrenKey, Value(std::move(children)));
    }
  }
  void EndTag(const std::string& name) {
    for (size_t k = names_.size(); k-- > 0;)
      if (names_[k] == name) {
        CloseFrom(k + 1);
        return;
      }
  }
  PropertyMap StartTag(std::string name, TextSpan rest);
  // Returns where tokenising resumes.
  const char* Tag(const char* lt, const char* last);

  Rules rules_;
  std::vector<ValueList> lists_;    // [0] is the top level
  std::vector<std::string> names_;  // names_[k] owns lists_[k + 1]
};

PropertyMap TreeBuilder::StartTag(std::string name, TextSpan rest) {
  PropertyMap element;
  element.Set(kNameKey, Value(std::move(name)));
  constexpr WordOptions kOptions{true, true, true, true};
  std::string_view pendingName;
  bool pendingEquals = false;
  bool hasPending = false;
  auto storeAsWritten = [&] { element.Set(Value(pendingName), Value(std::string())); };
  while (true) {
    const TextSpan word = NextWord(rest, kOptions);
    if (word.empty()) break;
    if (word.View() == "=") {
      if (hasPending && !pendingEquals) pendingEquals = true;
      continue;
    }
    if (!hasPending) {
      pendingName = word.View();
      hasPending = true;
    } else if (pendingEquals) {
      const std::string attribute = ToLowerAscii(Decode(StripQuotes(pendingName)));
      element.Set(Value(attribute), Value(Decode(StripQuotes(word.View()))));
      hasPending = pendingEquals = false;
    } else {
      storeAsWritten();
      pendingName = word.View();
    }
  }
  if (hasPending) storeAsWritten();
  return element;
}

const char* TreeBuilder::Tag(const char* lt, const char* last) {
  // The token: up to an unquoted '>' (included) or before any '<'.
  const char* p = lt + 1;
  char quote = 0;
  bool closed = false;
  for (; p != last; ++p) {
    const char c = *p;
    if (c == '<') break;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      closed = true;
      ++p;
      break;
    }
  }
  const char* tokenEnd = p;
  if (tokenEnd == lt + 1) return tokenEnd;                    // a lone '<'
  if (lt[1] == '!' || lt[1] == '?') return tokenEnd;          // declarations

  TextSpan content(lt + 1, closed ? tokenEnd - 1 : tokenEnd);
  bool selfClosing = false;
  if (closed) {
    const char* e = content.end();
    while (e != content.begin() && IsBlank(e[-1])) --e;
    if (e != content.begin() && e[-1] == '/') {
      selfClosing = true;
      content.SetEnd(e - 1);
    }
  }
  content = TrimBlanks(content);
  bool endTag = false;
  if (!content.empty() && content[0] == '/') {
    endTag = true;
    content = TrimBlanks(TextSpan(content.begin() + 1, content.end()));
  }
  const TextSpan nameWord = NextWord(content, WordOptions{});
  if (nameWord.empty()) return tokenEnd;
  std::string name = ToLowerAscii(nameWord.ToString());
  if (endTag) {
    EndTag(name);
    return tokenEnd;
  }

  const bool rawText = rules_ == Rules::Html && IsIn(kRawTextElements, name);
  const bool isVoid = rules_ == Rules::Html && IsIn(kVoidElements, name);
  lists_.back().emplace_back(StartTag(name, content));
  if (selfClosing || isVoid || names_.size() >= kMaxHtmlDepth) return tokenEnd;
  lists_.emplace_back();
  names_.push_back(name);
  if (!rawText) return tokenEnd;

  // Raw text runs to "</name" followed by the end, '/', '>' or white space.
  const char* from = tokenEnd;
  while (true) {
    const char* close = Search(from, last, "</");
    if (!close) break;
    const char* after = close + 2 + name.size();
    if (after <= last && EqualsNoCase(std::string_view(close + 2, name.size()), name) &&
        (after == last || *after == '/' || *after == '>' || IsBlank(*after))) {
      lists_.back().emplace_back(std::string(tokenEnd, close));
      return close;
    }
    from = close + 2;
  }
  // No end tag follows: the rest of the input is the element's text.
  lists_.back().emplace_back(std::string(tokenEnd, last));
  return last;
}

void TreeBuilder::Run(const char* first, const char* last) {
  const char* p = first;
  while (p != last) {
    if (*p != '<') {
      const void* lt = std::memchr(p, '<', static_cast<size_t>(last - p));
      const char* end = lt ? static_cast<const char*>(lt) : last;
      lists_.back().emplace_back(std::string(p, end));
      p = end;
      continue;
    }
    const TextSpan rest(p, last);
    if (StartsWithNoCase(rest, "<?")) {
      const char* close = Search(p, last, "?>");
      p = close ? close + 2 : last;
    } else if (StartsWithNoCase(rest, "<!--")) {
      const char* close = Search(p, last, "-->");
      p = close ? close + 3 : last;
    } else if (StartsWithNoCase(rest, "<![CDATA[")) {
      const char* close = Search(p, last, "]]>");
      p = close ? close + 3 : last;
    } else {
      p = Tag(p, last);
    }
  }
}

ValueList Parse(const char* first, const char* last, Rules rules) {
  TreeBuilder builder(rules);
  builder.Run(first, last);
  return builder.TakeResult();
}

}  // namespace

ValueList ParseHtml(const char* first, const char* last) { return Parse(first, last, Rules::Html); }

ValueList ParseTagTree(const char* first, const char* last) { return Parse(first, last, Rules::Xml); }

}  // namespace bh
