#include "web/render/markup/MarkupText.h"

#include "base/text/TextCutting.h"

namespace bh {

namespace {

// The five escapes shared by every function here; false for other bytes.
bool AppendEntity(std::string& out, char c) {
  switch (c) {
    case '<': out += "&lt;"; return true;
    case '>': out += "&gt;"; return true;
    case '&': out += "&amp;"; return true;
    case '\'': out += "&#39;"; return true;
    case '"': out += "&quot;"; return true;
    default: return false;
  }
}

}  // namespace

std::string EscapeMarkupText(std::string_view text, std::string_view lineFeed) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (AppendEntity(out, c)) continue;
    if (c == '\n') {
      out += lineFeed;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeTextareaText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (AppendEntity(out, c)) continue;
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += '\n';
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string SpaceRunsToEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool afterPlainBlank = true;  // the start counts as following a blank
  for (char c : text) {
    if (c == ' ') {
      if (afterPlainBlank) {
        out += "&#8197;";
        afterPlainBlank = false;
      } else {
        out += ' ';
        afterPlainBlank = true;
      }
    } else {
      out += c;
      afterPlainBlank = false;
    }
  }
  return out;
}

std::string QuoteDataValue(std::string_view value) {
  const bool needsQuotes = (!value.empty() && value.front() == '"') ||
                           value.find_first_of("\n\r\t") != std::string_view::npos;
  if (!needsQuotes) return std::string(value);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || c == '"' || c == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string MarkupTrim(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

bool MatchLinkPrefix(std::string_view text, std::string_view word) noexcept {
  if (text.size() <= word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return static_cast<unsigned char>(text[word.size()]) > 0x20;
}

std::string FirstLine(std::string& text) {
  const size_t at = text.find_first_of("\r\n");
  if (at == std::string::npos) {
    std::string all = std::move(text);
    text.clear();
    return all;
  }
  std::string line = text.substr(0, at);
  size_t next = at + 1;
  if (text[at] == '\r' && next < text.size() && text[next] == '\n') ++next;
  text.erase(0, next);
  return line;
}

}  // namespace bh
