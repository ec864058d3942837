#include "base/url/Url.h"

#include <cstring>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"

namespace bh {

namespace {

constexpr std::string_view kCookieMarker = ":cookie:";
constexpr std::string_view kHeaderMarker = ":header:";

const char* Find(const char* p, const char* end, char c) noexcept {
  const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
  return hit ? static_cast<const char*>(hit) : end;
}

const char* FindLast(const char* begin, const char* end, char c) noexcept {
  for (const char* p = end; p != begin;)
    if (*--p == c) return p;
  return nullptr;
}

// The last occurrence of `marker` in [begin, end), ASCII case ignored.
const char* FindLastNoCase(const char* begin, const char* end, std::string_view marker) noexcept {
  if (static_cast<size_t>(end - begin) < marker.size()) return nullptr;
  for (const char* p = end - marker.size() + 1; p != begin;) {
    --p;
    if (StartsWithNoCase(TextSpan(p, end), marker)) return p;
  }
  return nullptr;
}

bool IsHttpScheme(std::string_view scheme) noexcept {
  return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https");
}

bool IsSchemeStop(char c) noexcept { return c == '.' || c == '/' || c == '?' || c == '['; }

void ParseHostPart(TextSpan hostPart, Url& url) {
  hostPart = TrimBlanks(hostPart);
  if (hostPart.empty()) return;
  const char* b = hostPart.begin();
  const char* e = hostPart.end();
  if (*b == '[') {
    const char* close = Find(b + 1, e, ']');
    if (close != e) {
      url.host.assign(b + 1, close);
      const char* colon = Find(close + 1, e, ':');
      if (colon != e) url.port.assign(colon + 1, e);
    } else {
      const char* colon = Find(b + 1, e, ':');
      if (colon != e) url.port.assign(colon + 1, e);
    }
    return;
  }
  const char* colon = Find(b, e, ':');
  url.host.assign(b, colon);
  if (colon != e) url.port.assign(colon + 1, e);
}

}  // namespace

Url ParseUrl(const char* begin, const char* end) {
  Url url;
  const TextSpan text = TrimBlanks(TextSpan(begin, end));
  const char* p = text.begin();
  const char* e = text.end();
  if (p == e) return url;

  // Scheme: text up to a ':' that comes before any '.', '/', '?' or '['.
  if (*p == ':') {
    ++p;
  } else if (!IsSchemeStop(*p)) {
    const char* q = p + 1;
    while (q != e && !IsSchemeStop(*q) && *q != ':') ++q;
    if (q != e && *q == ':') {
      url.scheme = TrimBlanks(TextSpan(p, q)).ToString();
      p = q + 1;
    }
  }
  if (p == e) return url;

  // Any number of slashes, none included, before the authority.
  while (p != e && *p == '/') ++p;
  if (p == e) return url;

  const char* slash = Find(p, e, '/');
  const TextSpan authority(p, slash);

  // The path part, with the extensions cut from its end.
  const char* pathEnd = e;
  if (slash != e) {
    if (const char* at = FindLastNoCase(slash, pathEnd, kHeaderMarker)) {
      url.header.assign(at + kHeaderMarker.size(), pathEnd);
      pathEnd = at;
    }
    if (const char* at = FindLastNoCase(slash, pathEnd, kCookieMarker)) {
      url.cookie.assign(at + kCookieMarker.size(), pathEnd);
      pathEnd = at;
    }
    if (const char* at = FindLast(slash, pathEnd, '#')) {
      url.fragment.assign(at + 1, pathEnd);
      pathEnd = at;
    }
    url.path.assign(slash, pathEnd);
  }

  TextSpan hostPart = authority;
  if (const char* at = FindLast(authority.begin(), authority.end(), '@')) {
    const TextSpan userInfo(authority.begin(), at);
    hostPart = TextSpan(at + 1, authority.end());
    const char* colon = Find(userInfo.begin(), userInfo.end(), ':');
    if (colon != userInfo.end()) url.password.assign(colon + 1, userInfo.end());
    url.user = TrimBlanks(TextSpan(userInfo.begin(), colon)).ToString();
  }
  ParseHostPart(hostPart, url);
  return url;
}

std::string Url::ToString() const {
  std::string out;
  out.reserve(scheme.size() + host.size() + port.size() + path.size() + fragment.size() + user.size() +
              password.size() + cookie.size() + header.size() + 40);
  if (!scheme.empty()) {
    out += scheme;
    out += IsHttpScheme(scheme) ? "://" : ":";
  }
  if (!user.empty() && !password.empty()) {
    out += user;
    out += ':';
    out += password;
    out += '@';
  }
  if (host.find(':') != std::string::npos) {
    out += '[';
    out += host;
    out += ']';
  } else {
    out += host;
  }
  if (!port.empty()) {
    out += ':';
    out += port;
  }
  if (path.empty() || path[0] != '/') out += '/';
  out += path;
  if (!fragment.empty()) {
    out += '#';
    out += fragment;
  }
  if (!cookie.empty()) {
    out += kCookieMarker;
    out += cookie;
  }
  if (!header.empty()) {
    out += kHeaderMarker;
    out += header;
  }
  return out;
}

std::string ReplaceUrlPath(std::string_view address, std::string_view newPath) {
  Url url = ParseUrl(address);
  url.path.assign(newPath);
  return url.ToString();
}

bool IsValidHostName(std::string_view text) noexcept {
  if (text.empty() || text.size() > 253) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.';
    if (!ok) return false;
  }
  return true;
}

bool IsValidHttpUrl(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  if (text.find(' ') != std::string_view::npos || text.size() > 1024) return false;
  const Url url = ParseUrl(text);
  if (!IsHttpScheme(url.scheme)) return false;
  if (!IsValidHostName(url.host)) return false;
  if (!url.port.empty() && UIntToString(ParseUInt(url.port)) != url.port) return false;
  if (SanitizeControlChars(url.path, LineBreaks::Replace, 4) != url.path) return false;
  return url.path.find_first_of(" #") == std::string::npos;
}

bool HasHttpScheme(std::string_view text) noexcept {
  return StartsWithNoCase(TextSpan(text), "http:") || StartsWithNoCase(TextSpan(text), "https:");
}

std::string CutFragment(std::string& text) { return TakeToken(text, '#'); }

std::pair<TextSpan, TextSpan> SplitAtQuery(const char* begin, const char* end) noexcept {
  const char* q = Find(begin, end, '?');
  if (q == end) return {TextSpan(begin, end), TextSpan(end, end)};
  return {TextSpan(begin, q), TextSpan(q + 1, end)};
}

std::pair<std::string, std::string> SplitUrl(std::string_view target) {
  const auto [path, query] = SplitAtQuery(target);
  return {path.ToString(), query.ToString()};
}

}  // namespace bh
