#include "base/json/JsonReader.h"

#include <cstring>

#include "base/json/JSONParsingException.h"
#include "base/text/NumberText.h"
#include "base/text/Utf8.h"
#include "core/object/PropertyMap.h"

namespace bh {

namespace {

bool HasDigitBeforeExponent(const char* p, const char* end) noexcept {
  for (; p != end && *p != 'e' && *p != 'E'; ++p)
    if (*p >= '0' && *p <= '9') return true;
  return false;
}

class Reader {
 public:
  explicit Reader(JsonCursor& cursor) : c_(cursor) {}

  Value ReadValue(TopLevelKeys keys);

 private:
  [[noreturn]] void Fail() const { throw JSONParsingException(c_.current); }
  bool AtEnd() const noexcept { return c_.current >= c_.end; }
  void SkipBlanks() noexcept {
    while (c_.current < c_.end && static_cast<unsigned char>(*c_.current) <= 0x20) ++c_.current;
  }
  bool Word(const char* word, size_t length) noexcept {
    if (static_cast<size_t>(c_.end - c_.current) < length || std::memcmp(c_.current, word, length) != 0) return false;
    c_.current += length;
    return true;
  }
  void Enter() {
    if (++depth_ > kMaxJsonDepth) Fail();
  }
  void Leave() noexcept { --depth_; }
  Value ReadString();
  Value ReadArray();
  Value ReadObject(TopLevelKeys keys);
  uint32_t ReadHex4();

  JsonCursor& c_;
  size_t depth_ = 0;
};

Value Reader::ReadValue(TopLevelKeys keys) {
  SkipBlanks();
  if (AtEnd()) return Value();
  switch (*c_.current) {
    case '"': return ReadString();
    case '[': return ReadArray();
    case '{': return ReadObject(keys);
    case 't':
      if (Word("true", 4)) return Value::Bool(true);
      break;
    case 'f':
      if (Word("false", 5)) return Value::Bool(false);
      break;
    case 'n':
      if (Word("null", 4)) return Value(nullptr);
      break;
    default: break;
  }
  const char* const start = c_.current;
  const JsonNumber number = ReadJsonNumber(c_);
  // The number reader takes a lone '-' or '.', or nothing at all before a
  // closing bracket, for 0; as a value that is a syntax error ("[1,]").
  if (!HasDigitBeforeExponent(start, c_.current)) Fail();
  if (number.kind == JsonNumber::Kind::Integer) return Value(static_cast<long long>(number.integer));
  return Value(number.real);
}

uint32_t Reader::ReadHex4() {
  if (c_.end - c_.current < 4) Fail();
  // Four bytes that are not all hexadecimal digits stand for U+0000.
  const uint32_t v = ParseHex32(c_.current, c_.current + 4);
  c_.current += 4;
  return v;
}

Value Reader::ReadString() {
  if (AtEnd() || *c_.current != '"' || c_.current + 1 >= c_.end) Fail();
  ++c_.current;
  std::string out;
  while (true) {
    if (AtEnd()) Fail();
    const char b = *c_.current;
    if (b == '"') {
      ++c_.current;
      return Value(std::move(out));
    }
    if (static_cast<unsigned char>(b) < 0x20) Fail();
    ++c_.current;
    if (b != '\\') {
      out.push_back(b);
      continue;
    }
    if (AtEnd()) Fail();
    const char letter = *c_.current;
    switch (letter) {
      case '"':
      case '/':
      case '\\': out.push_back(letter); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        ++c_.current;
        uint32_t codePoint = ReadHex4();
        // A high surrogate directly followed by an escaped low one is one
        // character beyond U+FFFF; a surrogate on its own stands for
        // nothing.
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && c_.end - c_.current >= 6 && c_.current[0] == '\\' &&
            c_.current[1] == 'u') {
          const uint32_t low = ParseHex32(c_.current + 2, c_.current + 6);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            c_.current += 6;
          }
        }
        char buf[5];
        size_t n;
        if (EncodeUtf8(codePoint, buf, n)) out.append(buf, n);
        continue;
      }
      default: Fail();
    }
    ++c_.current;
  }
}

Value Reader::ReadArray() {
  if (AtEnd() || *c_.current != '[') Fail();
  Enter();
  ++c_.current;
  ValueList list;
  SkipBlanks();
  if (AtEnd()) Fail();
  if (*c_.current == ']') {
    ++c_.current;
    Leave();
    return Value(std::move(list));
  }
  while (true) {
    list.push_back(ReadValue(TopLevelKeys::AsWritten));
    SkipBlanks();
    if (AtEnd()) Fail();
    if (*c_.current == ']') {
      ++c_.current;
      Leave();
      return Value(std::move(list));
    }
    if (*c_.current != ',') Fail();
    ++c_.current;
    SkipBlanks();
    if (AtEnd()) Fail();
  }
}

Value Reader::ReadObject(TopLevelKeys keys) {
  if (AtEnd() || *c_.current != '{') Fail();
  Enter();
  ++c_.current;
  PropertyMap map;
  SkipBlanks();
  if (!AtEnd() && *c_.current == '}') {
    ++c_.current;
    Leave();
    return Value(std::move(map));
  }
  while (true) {
    Value key = ReadValue(TopLevelKeys::AsWritten);
    SkipBlanks();
    if (AtEnd() || *c_.current != ':') Fail();
    ++c_.current;
    if (AtEnd()) Fail();
    Value value = ReadValue(TopLevelKeys::AsWritten);
    if (keys == TopLevelKeys::LowerCase && key.Type() == ValueType::String)
      for (char& ch : key.MutableString())
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    map.FindOrInsert(std::move(key)) = std::move(value);
    SkipBlanks();
    if (AtEnd()) Fail();
    if (*c_.current == '}') {
      ++c_.current;
      Leave();
      return Value(std::move(map));
    }
    if (*c_.current != ',') Fail();
    ++c_.current;
  }
}

}  // namespace

Value ParseJson(JsonCursor& cursor, TopLevelKeys keys) {
  Reader reader(cursor);
  return reader.ReadValue(keys);
}

}  // namespace bh
