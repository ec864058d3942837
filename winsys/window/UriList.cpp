#include "winsys/window/UriList.h"

#include "winsys/window/Utf8Text.h"

namespace bh::platform {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::u16string> LocalPathsOfUriList(std::string_view list) {
  std::vector<std::u16string> paths;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::string_view rest;
    if (line.substr(0, 8) == "file:///") {
      rest = line.substr(7);
    } else if (line.substr(0, 17) == "file://localhost/") {
      rest = line.substr(16);
    } else {
      continue;
    }
    std::string path;
    bool ok = true;
    for (size_t i = 0; i < rest.size() && ok; ++i) {
      if (rest[i] != '%') {
        ok = rest[i] != '\0';
        path += rest[i];
        continue;
      }
      const int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
      const int lo = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
      ok = hi >= 0 && lo >= 0 && (hi | lo) != 0;
      path += char(hi * 16 + lo);
      i += 2;
    }
    if (ok) paths.push_back(FromUtf8(path));
  }
  return paths;
}

}  // namespace bh::platform
