#include "base/json/JsonWriter.h"

#include <charconv>
#include <cmath>

#include "base/text/NumberText.h"
#include "core/object/PropertyMap.h"

namespace bh {

namespace {

void WriteString(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  for (const char c : s) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xF]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void WriteDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  out += text;
  // Without a point or an exponent a reader would take it for an integer.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void Write(std::string& out, const Value& v, size_t depth);

void Indent(std::string& out, size_t depth) {
  out.push_back('\n');
  out.append(depth, '\t');
}

// "[", each element on its own line one tab deeper, then "]" on a line at
// `depth`; `write(i)` writes element i.
template <class WriteElement>
void WriteArray(std::string& out, size_t count, size_t depth, WriteElement write) {
  out.push_back('[');
  for (size_t i = 0; i < count; ++i) {
    Indent(out, depth + 1);
    write(i);
    if (i + 1 < count) out.push_back(',');
  }
  Indent(out, depth);
  out.push_back(']');
}

template <class List>
void WriteNumbers(std::string& out, const List& list, size_t depth) {
  WriteArray(out, list.size(), depth, [&](size_t i) { Write(out, Value(list[i]), depth + 1); });
}

void Write(std::string& out, const Value& v, size_t depth) {
  switch (v.Type()) {
    case ValueType::UInt32: out += UIntToString(v.AsUInt32()); return;
    case ValueType::Int32: out += IntToString(v.AsInt32()); return;
    case ValueType::UInt64: out += UInt64ToString(v.AsUInt64()); return;
    case ValueType::Int64: out += Int64ToString(v.AsInt64()); return;
    case ValueType::Double: WriteDouble(out, v.AsDouble()); return;
    case ValueType::String: WriteString(out, v.GetString()); return;
    case ValueType::True: out += "true"; return;
    case ValueType::False: out += "false"; return;
    case ValueType::StringList: {
      const StringList& list = v.GetStringList();
      WriteArray(out, list.size(), depth, [&](size_t i) { WriteString(out, list[i]); });
      return;
    }
    case ValueType::List: {
      const ValueList& list = v.GetList();
      WriteArray(out, list.size(), depth, [&](size_t i) { Write(out, list[i], depth + 1); });
      return;
    }
    case ValueType::MapList: {
      const MapList& list = v.GetMapList();
      WriteArray(out, list.size(), depth, [&](size_t i) { Write(out, Value(list[i]), depth + 1); });
      return;
    }
    case ValueType::UInt32List: WriteNumbers(out, v.GetUInt32List(), depth); return;
    case ValueType::Int32List: WriteNumbers(out, v.GetInt32List(), depth); return;
    case ValueType::UInt64List: WriteNumbers(out, v.GetUInt64List(), depth); return;
    case ValueType::Int64List: WriteNumbers(out, v.GetInt64List(), depth); return;
    case ValueType::DoubleList: WriteNumbers(out, v.GetDoubleList(), depth); return;
    case ValueType::BoolList: {
      const BoolList& list = v.GetBoolList();
      WriteArray(out, list.size(), depth, [&](size_t i) { out += list[i] ? "true" : "false"; });
      return;
    }
    case ValueType::Map: {
      const PropertyMap& map = v.GetMap();
      out.push_back('{');
      size_t left = map.size();
      for (const auto& [key, value] : map) {
        Indent(out, depth + 1);
        Write(out, key, depth + 1);
        // The reader ends a bare number only at a blank, so a number key
        // takes one before its colon.
        out += key.IsInteger() || key.Type() == ValueType::Double ? " : " : ": ";
        Write(out, value, depth + 1);
        if (--left) out.push_back(',');
      }
      Indent(out, depth);
      out.push_back('}');
      return;
    }
    default: out += "null"; return;
  }
}

}  // namespace

std::string JsonWriter(const Value& value, size_t depth) {
  std::string out;
  Write(out, value, depth);
  return out;
}

std::string ToJson(const Value& value) { return JsonWriter(value, 0); }

}  // namespace bh
