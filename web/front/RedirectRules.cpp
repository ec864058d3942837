#include "web/front/RedirectRules.h"

#include <vector>

#include "base/url/PercentEncoding.h"
#include "base/url/Url.h"

namespace bh {

namespace {

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool EndsWord(char c) { return IsSeparator(c) || c == '"' || c == '=' || c == '{' || c == '}'; }

// Builds the tree; keeps the open maps as a stack of paths from the root,
// so that no pointer into a map that may still change is held.
class RedirectParser {
 public:
  std::optional<RedirectSyntaxError> Parse(std::string_view text) {
    uint64_t lineNumber = 0;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = at;
      while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
      ++lineNumber;
      if (auto error = ParseLine(text.substr(at, end - at), lineNumber)) return error;
      if (end < text.size()) end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
      at = end;
    }
    if (pendingKey_ || !open_.empty()) return RedirectSyntaxError{lineNumber + 1, 0};
    return std::nullopt;
  }

  PropertyMap Take() { return std::move(root_); }

 private:
  PropertyMap& Top() {
    PropertyMap* map = &root_;
    for (const std::string& key : open_) map = &map->FindByName(key)->MutableMap();
    return *map;
  }

  std::optional<RedirectSyntaxError> ParseLine(std::string_view line, uint64_t lineNumber) {
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (IsSeparator(c)) {
        ++i;
        continue;
      }
      const RedirectSyntaxError here{lineNumber, i};
      if (c == '=') {
        if (!pendingKey_ || equals_) return here;
        equals_ = true;
        ++i;
      } else if (c == '{') {
        if (!pendingKey_ || !equals_) return here;
        Top().Set(Value(*pendingKey_), Value(PropertyMap()));
        open_.push_back(std::move(*pendingKey_));
        pendingKey_.reset();
        equals_ = false;
        ++i;
      } else if (c == '}') {
        if (pendingKey_ || equals_ || open_.empty()) return here;
        open_.pop_back();
        ++i;
      } else {
        std::string token;
        if (c == '"') {
          const size_t close = line.find('"', i + 1);
          const size_t stop = close == std::string_view::npos ? line.size() : close;
          token = std::string(line.substr(i + 1, stop - i - 1));
          i = close == std::string_view::npos ? line.size() : close + 1;
        } else {
          size_t stop = i;
          while (stop < line.size() && !EndsWord(line[stop])) ++stop;
          token = std::string(line.substr(i, stop - i));
          i = stop;
        }
        if (!pendingKey_) {
          pendingKey_ = std::move(token);
        } else if (equals_) {
          Top().Set(Value(*pendingKey_), Value(std::move(token)));
          pendingKey_.reset();
          equals_ = false;
        } else {
          return here;
        }
      }
    }
    return std::nullopt;
  }

  PropertyMap root_;
  std::vector<std::string> open_;
  std::optional<std::string> pendingKey_;
  bool equals_ = false;
};

// Percent-encodes the bytes that must never reach a header line: the
// control bytes (CR and LF among them) and DEL.
std::string EncodeControlBytes(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

RedirectParseResult ParseRedirectRules(std::string_view text) {
  RedirectParser parser;
  RedirectParseResult result;
  result.error = parser.Parse(text);
  if (!result.error) result.rules = parser.Take();
  return result;
}

RedirectDecision LookUpRedirect(const PropertyMap& rules, std::string_view target) {
  RedirectDecision decision;
  const std::string path = UrlDecode(SplitAtQuery(target).first.View());
  size_t cursor = (!path.empty() && path[0] == '/') ? 1 : 0;
  std::string base;
  const std::string* result = nullptr;
  const PropertyMap* node = &rules;
  for (;;) {
    if (const Value* root = node->FindByName("//"); root && root->Type() == ValueType::String) {
      base = root->GetString();
      while (!base.empty() && base.back() == '/') base.pop_back();
    }
    if (const Value* tail = node->FindByName("/"); tail && tail->Type() == ValueType::String) {
      base += "/" + tail->GetString();
    }
    if (cursor >= path.size()) {
      if (const Value* here = node->FindByName("^"); here && here->Type() == ValueType::String) {
        result = &here->GetString();
      }
      break;
    }
    const size_t start = cursor;
    const size_t slash = path.find('/', cursor);
    const std::string_view component =
        std::string_view(path).substr(cursor, slash == std::string::npos ? std::string::npos : slash - cursor);
    cursor = slash == std::string::npos ? path.size() : slash + 1;
    if (component.empty()) break;
    const Value* entry = node->FindByName(component);
    if (entry && entry->Type() == ValueType::Map) {
      node = &entry->GetMap();
      continue;
    }
    if (entry && entry->Type() == ValueType::String) {
      result = &entry->GetString();
      break;
    }
    const Value* any = node->FindByName("*");
    if (any && any->Type() == ValueType::Map) {
      node = &any->GetMap();
      continue;
    }
    if (any && any->Type() == ValueType::String) {
      result = &any->GetString();
      cursor = start;
    }
    break;
  }
  if (!result || *result == "!") return decision;
  if (*result == "404") {
    decision.kind = RedirectDecision::Kind::NotFound;
    return decision;
  }
  std::string url = base;
  if (!result->empty() && result->front() != '/' && !(!base.empty() && base.back() == '/')) url += '/';
  url += EncodeUri(*result);
  if (!url.empty() && url.back() == '+') {
    url.pop_back();
    // The rest of the path comes decoded from the request; whatever it
    // decoded to, it must not end the Location line or start another.
    url += EncodeControlBytes(std::string_view(path).substr(std::min(cursor, path.size())));
  }
  if (url.empty()) url = "/";
  decision.kind = RedirectDecision::Kind::Found;
  decision.location = std::move(url);
  return decision;
}

}  // namespace bh
