#include "base/pack/PackedValue.h"

#include <algorithm>
#include <cstring>

#include "core/object/PropertyMap.h"

namespace bh {

namespace {

enum Kind : unsigned {
  kEmpty = 0,
  kLongString = 1,
  kUnsigned = 2,
  kNegative = 3,
  kList = 4,
  kMap = 5,
  kLetterA = 6,
  kLetterQ = 7,
  kShortString = 8,
  kBoolList = 9,
  kDouble = 10,
  kStringList = 11,
};

constexpr std::string_view kSecondLetters = "qrstuvwxyz!@#$%^";

void PackString(std::string& out, std::string_view s) {
  if (s.size() == 1) {
    const char c = s[0];
    if (c >= 'a' && c <= 'p') {
      out.push_back(static_cast<char>((kLetterA << 4) | static_cast<unsigned>(c - 'a')));
      return;
    }
    if (const size_t i = kSecondLetters.find(c); i != std::string_view::npos) {
      out.push_back(static_cast<char>((kLetterQ << 4) | i));
      return;
    }
  }
  if (s.size() <= 15) {
    out.push_back(static_cast<char>((kShortString << 4) | s.size()));
  } else {
    AppendPackedNumber(out, s.size(), kLongString);
  }
  out.append(s);
}

void PackSigned(std::string& out, int64_t n) {
  if (n >= 0) {
    AppendPackedNumber(out, static_cast<uint64_t>(n), kUnsigned);
  } else {
    AppendPackedNumber(out, uint64_t{0} - static_cast<uint64_t>(n), kNegative);
  }
}

class Reader {
 public:
  explicit Reader(TextSpan& cursor) : cursor_(cursor) {}

  Value Read(unsigned depth);

 private:
  size_t Left() const { return cursor_.size(); }
  const unsigned char* At() const { return reinterpret_cast<const unsigned char*>(cursor_.begin()); }
  void Skip(size_t n) { cursor_.SetBegin(cursor_.begin() + n); }

  bool ReadNumber(unsigned byteCount, uint64_t& number) {
    if (byteCount > 8 || Left() < byteCount) return false;
    number = 0;
    for (unsigned i = 0; i < byteCount; ++i) number |= uint64_t{At()[i]} << (8 * i);
    Skip(byteCount);
    return true;
  }

  std::string TakeBytes(size_t n) {
    std::string s(cursor_.begin(), n);
    Skip(n);
    return s;
  }

  TextSpan& cursor_;
};

Value Reader::Read(unsigned depth) {
  if (Left() == 0) return Value();
  const unsigned header = At()[0];
  Skip(1);
  const unsigned kind = header >> 4;
  const unsigned count = header & 0x0F;
  if (kind > kStringList) return Value();

  uint64_t number = 0;
  switch (kind) {
    case kLongString:
    case kUnsigned:
    case kNegative:
    case kList:
    case kMap:
    case kBoolList:
    case kStringList:
      if (!ReadNumber(count, number)) return Value();
      break;
    default:
      break;
  }

  switch (kind) {
    case kEmpty:
      return Value();
    case kLongString:
      if (number > UINT32_MAX || number > Left()) return Value();
      return Value(TakeBytes(static_cast<size_t>(number)));
    case kUnsigned:
      if (number <= UINT32_MAX) return Value(static_cast<uint32_t>(number));
      return Value(static_cast<unsigned long long>(number));
    case kNegative: {
      const auto negative = static_cast<int64_t>(uint64_t{0} - number);
      if (number <= 0x7FFFFFFF) return Value(static_cast<int32_t>(negative));
      return Value(static_cast<long long>(negative));
    }
    case kList:
    case kStringList: {
      if (depth >= kMaxPackedDepth) return Value();
      if (number == 0) return Value(kind == kList ? Value(ValueType::List) : Value(ValueType::StringList));
      ValueList items;
      StringList strings;
      // Every item takes at least one byte, which bounds what a count can ask.
      const size_t expected = static_cast<size_t>(std::min<uint64_t>(number, Left()));
      if (kind == kList) {
        items.reserve(expected);
      } else {
        strings.reserve(expected);
      }
      for (uint64_t i = 0; i < number; ++i) {
        Value item = Read(depth + 1);
        if (item.IsEmpty()) return Value();
        if (kind == kList) {
          items.push_back(std::move(item));
        } else {
          if (item.Type() != ValueType::String) return Value();
          strings.push_back(std::move(item.MutableString()));
        }
      }
      return kind == kList ? Value(std::move(items)) : Value(std::move(strings));
    }
    case kMap: {
      if (depth >= kMaxPackedDepth) return Value();
      PropertyMap map;
      for (uint64_t i = 0; i < number; ++i) {
        Value key = Read(depth + 1);
        if (key.IsEmpty()) return Value();
        Value value = Read(depth + 1);
        if (value.IsEmpty()) return Value();
        map.FindOrInsert(std::move(key)) = std::move(value);
      }
      return Value(std::move(map));
    }
    case kLetterA:
      return Value(std::string(1, static_cast<char>('a' + count)));
    case kLetterQ:
      return Value(std::string(1, kSecondLetters[count]));
    case kShortString:
      if (Left() < count) return Value();
      return Value(TakeBytes(count));
    case kBoolList: {
      const uint64_t bytes = number / 8 + (number % 8 != 0 ? 1 : 0);
      if (bytes > UINT32_MAX || bytes > Left()) return Value();
      BoolList bits(static_cast<size_t>(number));
      for (size_t i = 0; i < bits.size(); ++i) bits[i] = (At()[i / 8] >> (7 - i % 8)) & 1;
      Skip(static_cast<size_t>(bytes));
      return Value(std::move(bits));
    }
    case kDouble: {
      uint64_t raw = 0;
      if (count != 8 || !ReadNumber(8, raw)) return Value();
      double d;
      std::memcpy(&d, &raw, sizeof d);
      return Value(d);
    }
    default:
      return Value();
  }
}

}  // namespace

void AppendPackedNumber(std::string& out, uint64_t number, unsigned kind) {
  const size_t header = out.size();
  out.push_back('\0');
  unsigned bytes = 0;
  for (; number != 0; number >>= 8, ++bytes) out.push_back(static_cast<char>(number & 0xFF));
  out[header] = static_cast<char>(bytes + ((kind & 0x0F) << 4));
}

void PackValueInto(std::string& out, const Value& value) {
  switch (value.Type()) {
    case ValueType::UInt32:
      AppendPackedNumber(out, value.AsUInt32(), kUnsigned);
      break;
    case ValueType::UInt64:
      AppendPackedNumber(out, value.AsUInt64(), kUnsigned);
      break;
    case ValueType::Int32:
      PackSigned(out, value.AsInt32());
      break;
    case ValueType::Int64:
      PackSigned(out, value.AsInt64());
      break;
    case ValueType::Double: {
      const double d = value.AsDouble();
      uint64_t raw;
      std::memcpy(&raw, &d, sizeof raw);
      out.push_back(static_cast<char>((kDouble << 4) | 8));
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((raw >> (8 * i)) & 0xFF));
      break;
    }
    case ValueType::String:
      PackString(out, value.GetString());
      break;
    case ValueType::StringList:
      AppendPackedNumber(out, value.GetStringList().size(), kStringList);
      for (const std::string& s : value.GetStringList()) PackString(out, s);
      break;
    case ValueType::Map:
      AppendPackedNumber(out, value.GetMap().size(), kMap);
      for (const auto& [k, v] : value.GetMap()) {
        PackValueInto(out, k);
        PackValueInto(out, v);
      }
      break;
    case ValueType::BoolList: {
      const BoolList& bits = value.GetBoolList();
      AppendPackedNumber(out, bits.size(), kBoolList);
      const size_t first = out.size();
      out.append((bits.size() + 7) / 8, '\0');
      for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) out[first + i / 8] = static_cast<char>(out[first + i / 8] | (0x80 >> (i % 8)));
      }
      break;
    }
    case ValueType::List:
      AppendPackedNumber(out, value.GetList().size(), kList);
      for (const Value& item : value.GetList()) PackValueInto(out, item);
      break;
    default:
      break;  // no packed form
  }
}

std::string PackValue(const Value& value) {
  std::string out;
  PackValueInto(out, value);
  return out;
}

Value UnpackValueAt(TextSpan& cursor) { return Reader(cursor).Read(0); }

Value UnpackValue(const char* begin, const char* end) {
  TextSpan cursor(begin, end);
  return UnpackValueAt(cursor);
}

}  // namespace bh
