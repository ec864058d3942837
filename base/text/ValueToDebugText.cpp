#include "base/text/ValueToDebugText.h"

#include "base/text/Utf8.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"

namespace bh {
namespace {

constexpr int32_t kTabWidth = 4;

void Append(std::string& out, const Value& value) {
  switch (value.Type()) {
    case ValueType::UInt32:
      out += std::to_string(value.AsUInt32());
      break;
    case ValueType::Int32:
      out += std::to_string(value.AsInt32());
      break;
    case ValueType::UInt64:
      out += std::to_string(value.AsUInt64());
      break;
    case ValueType::Int64:
      out += std::to_string(value.AsInt64());
      break;
    case ValueType::String:
      out += SanitizeControlChars(value.GetString(), LineBreaks::Replace, kTabWidth);
      break;
    case ValueType::StringList: {
      out += '[';
      bool first = true;
      for (const std::string& item : value.GetStringList()) {
        if (!first) out += ',';
        first = false;
        out += SanitizeControlChars(item, LineBreaks::Replace, kTabWidth);
      }
      out += ']';
      break;
    }
    case ValueType::List: {
      out += '[';
      bool first = true;
      for (const Value& item : value.GetList()) {
        if (!first) out += ',';
        first = false;
        Append(out, item);
      }
      out += ']';
      break;
    }
    case ValueType::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.GetMap()) {
        if (!first) out += ',';
        first = false;
        Append(out, key);
        out += '=';
        Append(out, item);
      }
      out += '}';
      break;
    }
    default:
      break;
  }
}

}  // namespace

std::string ValueToDebugText(const Value& value) {
  std::string out;
  Append(out, value);
  return out;
}

}  // namespace bh
