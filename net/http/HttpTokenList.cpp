#include "net/http/HttpTokenList.h"

namespace bh {

std::vector<std::string> SplitTokenList(std::string_view text) {
  std::vector<std::string> tokens;
  if (text.empty()) return tokens;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',' || c == ';' || static_cast<unsigned char>(c) < '!') {
      tokens.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  tokens.emplace_back(text.substr(start));
  return tokens;
}

std::set<std::string> MakeStringSet(const std::vector<std::string>& strings) {
  return std::set<std::string>(strings.begin(), strings.end());
}

}  // namespace bh
