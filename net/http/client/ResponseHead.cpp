#include "net/http/client/ResponseHead.h"

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "net/http/HttpText.h"

namespace bh {
namespace {

bool Below(char c, unsigned limit) { return static_cast<unsigned char>(c) < limit; }

std::string_view CutBelow(std::string_view text, unsigned limit) {
  while (!text.empty() && Below(text.front(), limit)) text.remove_prefix(1);
  while (!text.empty() && Below(text.back(), limit)) text.remove_suffix(1);
  return text;
}

std::string MaskControls(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (Below(c, 0x20)) c = '_';
  }
  return out;
}

void StoreHeader(PropertyMap& headers, std::string name, std::string value) {
  const Value key(std::move(name));
  Value* entry = headers.Find(key);
  if (entry != nullptr && entry->Type() == ValueType::StringList) {
    StringList list = entry->GetStringList();
    list.push_back(std::move(value));
    *entry = Value(std::move(list));
  } else if (entry != nullptr && !entry->GetString().empty()) {
    *entry = Value(StringList{entry->GetString(), std::move(value)});
  } else {
    headers.Set(key, Value(std::move(value)));
  }
}

}  // namespace

ResponseHead ParseResponseHead(std::string_view text) {
  ResponseHead head;
  std::vector<std::string> lines = SplitLines(text, EmptyLines::Keep);
  if (lines.empty()) return head;
  const std::string& statusLine = lines.front();
  const size_t blank = statusLine.find(' ');
  if (blank == std::string::npos || blank == 0) return head;
  const std::string_view word(statusLine.data(), blank);
  const size_t slash = word.find('/');
  const std::string_view protocol = word.substr(0, slash);
  const std::string_view versionText = slash == std::string_view::npos ? std::string_view() : word.substr(slash + 1);
  if (!EqualsNoCase(std::string_view(protocol), "http") && !EqualsNoCase(std::string_view(protocol), "icy"))
    return head;

  // A version above 1.1 reads as 1.1, one below 1.0 (or none) as 1.0. The
  // clamp comes before the conversion, which a huge number would overflow.
  const double tenths = ParseDecimal(versionText) * 10;
  const uint32_t version = tenths >= 11 ? 11 : tenths >= 10 ? static_cast<uint32_t>(tenths) : 10;
  head.version = version * 10;

  size_t at = blank + 1;
  while (at < statusLine.size() && Below(statusLine[at], 0x21)) ++at;
  size_t end = at;
  while (end < statusLine.size() && !Below(statusLine[end], 0x21)) ++end;
  head.status = ParseUInt(std::string_view(statusLine).substr(at, end - at));

  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    std::string_view name;
    std::string_view value = line;
    if (colon != std::string_view::npos) {
      name = line.substr(0, colon);
      value = line.substr(colon + 1);
    }
    std::string lowered = ToLowerAscii(std::string(CutBelow(name, 0x21)));
    StoreHeader(head.headers, MaskControls(lowered), MaskControls(CutBelow(value, 0x21)));
  }

  const Value* length = head.headers.FindByName("content-length");
  head.contentLength = length == nullptr ? -1 : static_cast<int64_t>(ParseUInt64(length->GetString()));
  if (head.status == 204 || head.status == 304 || (head.status >= 100 && head.status <= 199)) head.contentLength = 0;
  return head;
}

bool HasValidContentLength(const ResponseHead& head) {
  const Value* length = head.headers.FindByName("content-length");
  if (length == nullptr) return true;
  if (length->Type() != ValueType::String) return false;
  const std::string& text = length->GetString();
  if (text.empty() || text.size() > 19) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace bh
