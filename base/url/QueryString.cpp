#include "base/url/QueryString.h"

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/url/PercentEncoding.h"

namespace bh {

namespace {

std::string ValueText(const Value& v) {
  switch (v.Type()) {
    case ValueType::UInt32: return UIntToString(v.AsUInt32());
    case ValueType::Int32: return IntToString(v.AsInt32());
    case ValueType::UInt64: return UInt64ToString(v.AsUInt64());
    case ValueType::Int64: return Int64ToString(v.AsInt64());
    case ValueType::Double: return FormatDecimal(v.AsDouble(), 0, 5);
    case ValueType::String: return v.GetString();
    default: return std::string();
  }
}

}  // namespace

std::string BuildQueryString(const PropertyMap& parameters) {
  std::string out;
  auto separator = [&] { out += out.empty() ? '?' : '&'; };
  for (const auto& [key, value] : parameters) {
    if (key.Type() != ValueType::String || key.GetString().empty() || !ValueText(value).empty()) continue;
    separator();
    out += EncodeUriComponent(key.GetString());
  }
  for (const auto& [key, value] : parameters) {
    if (key.Type() != ValueType::String || key.GetString().empty()) continue;
    const std::string text = ValueText(value);
    if (text.empty()) continue;
    separator();
    out += EncodeUriComponent(key.GetString());
    out += '=';
    out += EncodeUriComponent(text);
  }
  return out;
}

PropertyMap ParseQueryString(const char* begin, const char* end) {
  PropertyMap parameters;
  TextSpan rest(begin, end);
  while (!rest.empty()) {
    TextSpan pair = TakeToken(rest, '&');
    if (pair.empty()) continue;
    const TextSpan name = TrimBlanks(TakeToken(pair, '='));
    if (name.empty()) continue;
    const TextSpan value = TrimBlanks(pair);
    std::string key = SanitizeControlChars(ToLowerAscii(name.ToString()), LineBreaks::Replace, 4);
    parameters.Set(Value(std::move(key)),
                   Value(SanitizeControlChars(UrlDecode(value.begin(), value.end()), LineBreaks::Keep, kKeepTabs)));
  }
  return parameters;
}

}  // namespace bh
