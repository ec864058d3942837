#include "web/site/files/TextHelpers.h"

#include "base/text/NumberText.h"
#include "base/text/Utf8.h"
#include "base/time/DateFormat.h"
#include "core/time/Clock.h"
#include "files/path/SafeFileName.h"
#include "files/system/IAsyncFileSys.h"
#include "web/access/UserLevelVariables.h"

namespace bh {

std::string CollapseWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (const size_t n = WhitespaceLengthAt(text, i)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      i += n;
    } else {
      out.push_back(text[i++]);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

PackedAddress ParseHostPort(std::string_view text, uint16_t defaultPort) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  if (first == last) return {};
  std::string_view host, port;
  bool hasPort = false;
  if (text[first] == '[') {
    const std::string_view range = text.substr(first, last - first);
    const size_t close = range.find(']');
    if (close != std::string_view::npos) {
      host = range.substr(1, close - 1);
      const size_t colon = range.find(':', close);
      if (colon != std::string_view::npos && colon + 1 < range.size()) {
        port = range.substr(colon + 1);
        hasPort = true;
      }
    }
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      host = text;
    } else {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      hasPort = true;
    }
  }
  uint32_t number = defaultPort;
  if (hasPort) number = ParseUInt(port);
  if (number == 0 || number > 65535) return {};
  return ParseAddress(host, static_cast<uint16_t>(number));
}

CancelCallable AsyncGetFileInfo(IAsyncFileSys& files, const ComponentPath& path, FileKindCompletion completion) {
  return files.GetFileInfo(path, kInfoKind, [completion = std::move(completion)](PathInfo info, uint32_t) {
    completion(info.isDirectory, info.isFile);
  });
}

std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, from)) {
    out.append(text.substr(from, at - from)).append(replacement);
    from = at + pattern.size();
  }
  out.append(text.substr(from));
  return out;
}

std::vector<std::string_view> SplitAtString(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  if (separator.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  if (text.empty()) return pieces;
  size_t from = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, from)) {
    pieces.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

namespace {

std::string NormaliseContentName(std::string_view text) {
  std::string s = CollapseWhitespace(ReplaceInvalidUtf8(text));
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  s = s.substr(b, e - b);
  for (char& c : s) {
    if (static_cast<unsigned char>(c) <= 0x20) c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return MakeSafeFileName(std::move(s), kSafeNameLimit);
}

}  // namespace

std::string MakeContentFileName(std::string title) {
  if (title.empty()) return FormatFileTimestamp(UnixTimeNow());
  for (char& c : title) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) continue;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
    if (!keep) c = ' ';
  }
  std::string name = NormaliseContentName(title);
  for (char& c : name) {
    if (c == '_') c = ' ';
  }
  return NormaliseContentName(name);
}

}  // namespace bh
