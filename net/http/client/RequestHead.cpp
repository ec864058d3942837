#include "net/http/client/RequestHead.h"

#include "base/text/BaseEncoding.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/url/Url.h"
#include "base/url/UrlRequestParts.h"

namespace bh {
namespace {

bool IsTokenByte(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
    case '{':
    case '}':
      return false;
    default:
      return true;
  }
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string HeaderValueText(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) continue;
    out += c;
  }
  return out;
}

// Blanks and control bytes would split the request line.
std::string LineWord(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string TrimmedRaw(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

PropertyMap BuildRequestHeaders(PropertyMap headers, const Url& url) {
  if (!url.user.empty() || !url.password.empty()) {
    headers.Set(Value("Authorization"), Value("Basic " + Base64Encode(url.user + ":" + url.password)));
  }
  if (!url.cookie.empty()) headers.Set(Value("Cookie"), Value(UrlCookieHeaderValue(url.cookie)));
  if (!url.header.empty()) {
    headers.Erase(Value("User-Agent"));
    for (auto& [name, value] : UrlHeaderLines(url.header)) headers.Set(Value(std::move(name)), Value(std::move(value)));
  }
  return headers;
}

std::string BuildRequestText(RequestHead& head) {
  if (head.contentLength != 0 && head.contentLength != ~uint64_t{0}) {
    head.headers.Set(Value("Content-Length"), Value(std::to_string(head.contentLength)));
  }
  if (!head.hostValue.empty()) head.headers.Set(Value("Host"), Value(head.hostValue));
  if (head.method == kRawRequestMethod) {
    const std::string& t = head.target;
    if (t.size() >= 4 && t.compare(t.size() - 4, 4, "\r\n\r\n") == 0) return t;
    return TrimmedRaw(t) + "\r\n\r\n";
  }
  std::string text = LineWord(head.method);
  text += ' ';
  text += head.target.empty() ? std::string("/") : LineWord(head.target);
  text += " HTTP/";
  text += FormatDecimal(head.version / 100.0, 1, 5);
  text += "\r\n";
  for (const auto& [key, value] : head.headers) {
    const std::string& name = key.GetString();
    if (!IsToken(name)) continue;
    text += name;
    text += ": ";
    text += HeaderValueText(value.GetString());
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

}  // namespace bh
