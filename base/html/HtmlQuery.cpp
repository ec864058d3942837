#include "base/html/HtmlQuery.h"

#include <string_view>

#include "base/text/TextCutting.h"

namespace bh {

namespace {

const PropertyMap& NotFound() {
  static const PropertyMap empty;
  return empty;
}

bool HasWord(const std::string& text, std::string_view word) {
  for (const TextSpan& piece : SplitSpan(TextSpan(text), ' '))
    if (piece.View() == word) return true;
  return false;
}

bool Matches(const Value& node, const PropertyMap& selector) {
  const PropertyMap& element = node.GetMap();
  for (const auto& [key, wanted] : selector) {
    const Value* found = element.Find(key);
    const Value& have = found ? *found : PropertyMap::EmptyValue();
    const std::string& w = wanted.GetString();
    if (wanted.Type() == ValueType::String && !w.empty() && w[0] == ' ') {
      if (!HasWord(have.GetString(), std::string_view(w).substr(1))) return false;
    } else if (!(have == wanted)) {
      return false;
    }
  }
  return true;
}

}  // namespace

const PropertyMap& FindHtmlElement(const ValueList& nodes, const std::vector<PropertyMap>& path) {
  const ValueList* level = &nodes;
  for (size_t i = 0; i < path.size(); ++i) {
    const Value* match = nullptr;
    for (const Value& node : *level) {
      if (Matches(node, path[i])) {
        match = &node;
        break;
      }
    }
    if (!match) return NotFound();
    if (i + 1 == path.size()) return match->GetMap();
    level = &match->GetMap().Get(Value(int32_t{1})).GetList();
  }
  return NotFound();
}

}  // namespace bh
