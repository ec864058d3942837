#include "web/render/markup/writers/AttributeSanitizers.h"

#include <algorithm>

#include "web/render/markup/MarkupText.h"

namespace bh {

namespace {

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string Keep(std::string_view text, std::string_view extra, size_t cap, std::string_view whenEmpty) {
  if (text.empty()) return std::string(whenEmpty);
  std::string out(text.substr(0, std::min(cap, text.size())));
  for (char& c : out) {
    if (!IsAsciiAlnum(c) && extra.find(c) == std::string_view::npos) c = '_';
  }
  return out;
}

constexpr std::string_view kCssBytes = "_ #%(),-.";

// Old browsers run script from a style value: IE's expression() and
// Gecko's -moz-binding. A value naming either is dropped whole; blanks and
// case do not hide them.
bool NamesScriptingCss(std::string_view value) {
  std::string folded;
  for (const char c : value) {
    if (c == ' ' || c == '\t' || c == '_') continue;
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return folded.find("expression(") != std::string::npos || folded.find("-moz-binding") != std::string::npos;
}

std::string KeepCss(std::string_view text, std::string_view extra, std::string_view whenEmpty) {
  std::string kept = Keep(text, extra, 256, whenEmpty);
  return NamesScriptingCss(kept) ? std::string(whenEmpty) : kept;
}

}  // namespace

std::string SanitizeMarkupColor(std::string_view text) { return KeepCss(MarkupTrim(text), kCssBytes, ""); }

std::string SanitizeMarkupCssValue(std::string_view text) { return KeepCss(text, kCssBytes, "0"); }

std::string SanitizeMarkupNumberList(std::string_view text) { return KeepCss(text, "_ #%'(),-.:;", "0"); }

std::string SanitizeMarkupWord(std::string_view text) { return Keep(text, "_", 64, "_"); }

std::string SanitizeMarkupAcceptList(std::string_view text) { return Keep(text, "_*,-./", 256, "0"); }

std::string SanitizeMarkupName(std::string_view text) { return Keep(text, "_ ", 64, ""); }

std::string SanitizeMarkupId(std::string_view text) { return Keep(text, "_", 64, ""); }

std::string SanitizeMarkupSize(std::string_view text) { return Keep(text, "_%.", 16, "0"); }

}  // namespace bh
