#include "web/render/markup/MarkupDataBlock.h"

#include <string>

#include "base/text/TextCutting.h"
#include "core/object/PropertyMap.h"

namespace bh {

namespace {

void SkipBlanks(const char*& cursor, const char* end) {
  while (cursor < end && IsBlank(*cursor)) ++cursor;
}

bool EndsKey(char c) { return IsBlank(c) || c == '=' || c == '[' || c == ']' || c == '{' || c == '}'; }

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

std::string PercentDecodeQuoted(const char* first, const char* last) {
  std::string out;
  out.reserve(static_cast<size_t>(last - first));
  while (first < last) {
    if (*first != '%') {
      out += *first++;
      continue;
    }
    if (last - first < 3) break;  // a cut escape ends the text
    out += static_cast<char>((HexNibble(first[1]) << 4) | HexNibble(first[2]));
    first += 3;
  }
  return out;
}

// Nested blocks and lists recurse; a fixed bound keeps a hostile text from
// exhausting the stack. Deeper input is a syntax error.
constexpr int kMaxNesting = 64;

Value ParseValueAt(const char*& cursor, const char* end, int nesting);

Value ParseBlockAt(const char*& cursor, const char* end, int nesting) {
  if (nesting > kMaxNesting) return Value(ValueType::Absent);
  PropertyMap block;
  SkipBlanks(cursor, end);
  while (true) {
    if (cursor >= end) break;
    if (*cursor == '}') {
      ++cursor;
      break;
    }
    SkipBlanks(cursor, end);
    if (cursor >= end) break;
    const char* keyStart = cursor;
    while (cursor < end && !EndsKey(*cursor)) ++cursor;
    if (cursor >= end) break;  // an unfinished key at the end is ignored
    std::string key(keyStart, cursor);
    SkipBlanks(cursor, end);
    if (cursor >= end || *cursor != '=') return Value(ValueType::Absent);
    ++cursor;
    SkipBlanks(cursor, end);
    if (key.empty()) continue;
    if (cursor >= end) break;
    Value value = ParseValueAt(cursor, end, nesting + 1);
    if (value.Type() == ValueType::End) break;
    if (value.Type() == ValueType::Absent) return value;
    SkipBlanks(cursor, end);
    block.SetByName(key, std::move(value));
  }
  return Value(std::move(block));
}

Value ParseValueAt(const char*& cursor, const char* end, int nesting) {
  SkipBlanks(cursor, end);
  if (cursor >= end) return Value(ValueType::End);
  if (nesting > kMaxNesting) return Value(ValueType::Absent);
  switch (*cursor) {
    case '[': {
      ++cursor;
      ValueList list;
      SkipBlanks(cursor, end);
      while (cursor < end) {
        if (*cursor == ']') {
          ++cursor;
          break;
        }
        Value item = ParseValueAt(cursor, end, nesting + 1);
        if (item.Type() == ValueType::End) break;
        if (item.Type() == ValueType::Absent) return item;
        SkipBlanks(cursor, end);
        list.push_back(std::move(item));
      }
      return Value(std::move(list));
    }
    case '{':
      ++cursor;
      return ParseBlockAt(cursor, end, nesting + 1);
    case '"': {
      ++cursor;
      const char* first = cursor;
      while (cursor < end && *cursor != '"') ++cursor;
      const char* last = cursor;
      if (cursor < end) ++cursor;
      return Value(PercentDecodeQuoted(first, last));
    }
    default: {
      const char* first = cursor;
      while (cursor < end && *cursor != '\n' && *cursor != '\r') ++cursor;
      const char* last = cursor;
      if (cursor < end) {
        if (*cursor == '\r' && cursor + 1 < end && cursor[1] == '\n') ++cursor;
        ++cursor;
      }
      return Value(std::string_view(first, static_cast<size_t>(last - first)));
    }
  }
}

}  // namespace

Value ParseDataBlock(const char*& cursor, const char* end) { return ParseBlockAt(cursor, end, 0); }

Value ParseDataValue(const char*& cursor, const char* end) { return ParseValueAt(cursor, end, 0); }

}  // namespace bh
