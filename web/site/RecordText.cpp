#include "web/site/RecordText.h"

#include "base/text/NumberText.h"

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

namespace {

void AppendValueText(const Value& value, std::string& out) {
  switch (value.Type()) {
    case ValueType::UInt32: out += UIntToString(value.AsUInt32()); break;
    case ValueType::Int32: out += IntToString(value.AsInt32()); break;
    case ValueType::UInt64: out += UInt64ToString(value.AsUInt64()); break;
    case ValueType::Int64: out += Int64ToString(value.AsInt64()); break;
    case ValueType::Double: {
      std::string text = FormatDecimal(value.AsDouble(), 0, 5);
      if (!text.empty() && text.back() == '.') text.pop_back();
      out += text;
      break;
    }
    case ValueType::String: out += value.GetString(); break;
    default: break;
  }
}

}  // namespace

std::string FormatRecordText(const PropertyMap& map) {
  std::string out;
  for (const auto& [key, value] : map) {
    if (key.Type() != ValueType::String || key.GetString() == "content") continue;
    out += key.GetString();
    out += ':';
    AppendValueText(value, out);
    out += '\n';
  }
  out += '\n';
  if (const Value* content = map.FindByName("content"); content && content->Type() == ValueType::String) {
    out += content->GetString();
  }
  return out;
}

}  // namespace bh
