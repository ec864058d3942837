#include "web/pageservices/RecordText.h"

namespace bh {

namespace {

bool IsSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The next line without its end; `rest` moves past the end (CR LF is one).
std::string_view NextLine(std::string_view& rest) {
  size_t end = 0;
  while (end < rest.size() && rest[end] != '\n' && rest[end] != '\r') ++end;
  std::string_view line = rest.substr(0, end);
  if (end < rest.size()) {
    end += (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n') ? 2 : 1;
  }
  rest.remove_prefix(end);
  return line;
}

}  // namespace

PropertyMap ParseRecordText(std::string_view text) {
  PropertyMap map;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view line = Trim(NextLine(rest));
    if (line.empty()) {
      if (!rest.empty()) map.Set(Value("content"), Value(Trim(rest)));
      return map;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      map.Set(Value(line), Value(""));
    } else {
      map.Set(Value(Trim(line.substr(0, colon))), Value(Trim(line.substr(colon + 1))));
    }
  }
  return map;
}

PropertyMap ParseNameValueLines(std::string_view text) {
  PropertyMap map;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view line = Trim(NextLine(rest));
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == 0) continue;
    if (colon == std::string_view::npos) {
      map.Set(Value(line), Value(""));
    } else {
      map.Set(Value(Trim(line.substr(0, colon))), Value(Trim(line.substr(colon + 1))));
    }
  }
  return map;
}

}  // namespace bh
