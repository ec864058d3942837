#include "web/front/SiteRuleTexts.h"

#include <optional>

namespace bh {

namespace {

bool IsSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Calls `visit` with each line of `text` (without its end).
template <class Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    visit(text.substr(at, end - at));
    if (end < text.size()) end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    at = end;
  }
}

}  // namespace

PropertyMap ParseForwardTable(std::string_view text) {
  PropertyMap table;
  std::vector<std::string_view> block;
  auto close = [&] {
    if (block.size() >= 2) {
      PropertyMap entry;
      entry.Set(Value("target"), Value(block[1]));
      if (block.size() >= 3) entry.Set(Value("protection"), Value(block[2]));
      table.Set(Value(block[0]), Value(std::move(entry)));
    }
    block.clear();
  };
  ForEachLine(text, [&](std::string_view line) {
    line = Trim(line);
    if (line.empty()) {
      close();
    } else {
      block.push_back(line);
    }
  });
  close();
  return table;
}

PropertyMap ParseProtectionRules(std::string_view text) {
  PropertyMap rules;
  std::optional<std::string> current;
  uint32_t counter = 0;
  ForEachLine(text, [&](std::string_view line) {
    line = Trim(line);
    if (!line.empty() && line.front() == '[') {
      std::string_view name = line.substr(1);
      while (!name.empty() && name.back() == ']') name.remove_suffix(1);
      name = Trim(name);
      if (name.empty()) {
        current.reset();
        return;
      }
      PropertyMap section = current ? rules.GetByName(*current).GetMap() : PropertyMap();
      for (const auto& [key, value] : rules.GetByName(name).GetMap()) section.Set(key, value);
      section.Set(Value("index"), Value(counter++));
      rules.Set(Value(name), Value(std::move(section)));
      current = std::string(name);
      return;
    }
    if (!current) return;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (key.empty() || value.empty()) return;
    rules.FindByName(*current)->MutableMap().Set(Value(key), Value(value));
  });
  return rules;
}

std::string JoinProtectionTexts(std::string_view builtIn, std::string_view site) {
  std::string text(builtIn);
  text += "\n\n[]\n";
  text += site;
  return text;
}

PropertyMap DeriveUserDirRules(const PropertyMap& protection, const PropertyMap& userDir) {
  PropertyMap derived = protection;
  for (const auto& [name, section] : userDir) {
    Value& target = derived.FindOrInsert(name);
    PropertyMap merged = target.GetMap();
    for (const auto& [key, value] : section.GetMap()) merged.Set(key, value);
    target = Value(std::move(merged));
  }
  return derived;
}

PropertyMap OverlayMap(const PropertyMap& base, const PropertyMap& over) {
  PropertyMap result = base;
  for (const auto& [key, value] : over) result.Set(key, value);
  return result;
}

}  // namespace bh
