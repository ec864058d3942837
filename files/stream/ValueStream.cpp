#include "files/stream/ValueStream.h"

#include <bit>
#include <cstring>

namespace bh {
namespace {

enum Code : uint8_t {
  kEmpty = 1,
  kAbsent = 2,
  kEnd = 3,
  kInt32 = 4,
  kUInt32 = 5,
  kInt64 = 6,
  kUInt64 = 7,
  kDouble = 8,
  kString = 9,
  kUInt32List = 10,
  kUInt64List = 11,
  kInt32List = 12,
  kInt64List = 13,
  kStringList = 14,
  kMap = 15,
  kMapList = 16,
  kBitList = 17,
  kValueList = 18,
};

// Room reserved ahead for an announced count, never more: a damaged count
// must not make the reader allocate what the stream does not hold.
constexpr uint64_t kReserve32 = 249999;
constexpr uint64_t kReserve64 = 124999;
constexpr uint64_t kReserveStrings = 41665;
constexpr uint64_t kReserveBitsExactly = 65535;
constexpr uint64_t kReserveBitsAtMost = 65536;
// Stored values nest a few levels; a damaged stream must not exhaust the
// stack.
constexpr uint32_t kMaxNesting = 1000;

std::string LittleEndian(uint64_t value, size_t bytes) {
  std::string out(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

uint64_t FromLittleEndian(const std::string& bytes) {
  uint64_t value = 0;
  for (size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

namespace {

bool StorableElement(const Value& v) { return static_cast<uint32_t>(v.Type()) <= 2 || IsStorable(v); }

bool StorableMap(const PropertyMap& map) {
  for (const auto& [key, value] : map) {
    if (!StorableElement(key) || !StorableElement(value)) return false;
  }
  return true;
}

}  // namespace

bool IsStorable(const Value& value) {
  switch (value.Type()) {
    case ValueType::Empty:
    case ValueType::UInt32:
    case ValueType::Int32:
    case ValueType::UInt64:
    case ValueType::Int64:
    case ValueType::Double:
    case ValueType::String:
    case ValueType::UInt32List:
    case ValueType::Int32List:
    case ValueType::UInt64List:
    case ValueType::Int64List:
    case ValueType::StringList:
    case ValueType::BoolList: return true;
    case ValueType::Map: return StorableMap(value.GetMap());
    case ValueType::MapList:
      for (const PropertyMap& map : value.GetMapList()) {
        if (!StorableMap(map)) return false;
      }
      return true;
    case ValueType::List:
      for (const Value& element : value.GetList()) {
        if (!StorableElement(element)) return false;
      }
      return true;
    default: return false;
  }
}

void ValueWriter::WriteCode(uint8_t code) { stream_.Write(std::string(1, static_cast<char>(code))); }
void ValueWriter::WriteUInt32(uint32_t value) { stream_.Write(LittleEndian(value, 4)); }
void ValueWriter::WriteUInt64(uint64_t value) { stream_.Write(LittleEndian(value, 8)); }

void ValueWriter::WriteString(const std::string& text) {
  WriteUInt64(text.size());
  stream_.Write(text);
}

void ValueWriter::WriteValueMap(const PropertyMap& map) { bh::WriteValueMap(*this, map); }

void ValueWriter::WriteValue(const Value& value) {
  switch (value.Type()) {
    case ValueType::Empty: WriteCode(kEmpty); break;
    case ValueType::Absent: WriteCode(kAbsent); break;
    case ValueType::End: WriteCode(kEnd); break;
    case ValueType::Int32:
      WriteCode(kInt32);
      WriteUInt32(static_cast<uint32_t>(value.AsInt32()));
      break;
    case ValueType::UInt32:
      WriteCode(kUInt32);
      WriteUInt32(value.AsUInt32());
      break;
    case ValueType::Int64:
      WriteCode(kInt64);
      WriteUInt64(static_cast<uint64_t>(value.AsInt64()));
      break;
    case ValueType::UInt64:
      WriteCode(kUInt64);
      WriteUInt64(value.AsUInt64());
      break;
    case ValueType::Double:
      WriteCode(kDouble);
      WriteUInt64(std::bit_cast<uint64_t>(value.AsDouble()));
      break;
    case ValueType::String:
      WriteCode(kString);
      WriteString(value.GetString());
      break;
    case ValueType::UInt32List:
      WriteCode(kUInt32List);
      WriteUInt64(value.GetUInt32List().size());
      for (uint32_t n : value.GetUInt32List()) WriteUInt32(n);
      break;
    case ValueType::UInt64List:
      WriteCode(kUInt64List);
      WriteUInt64(value.GetUInt64List().size());
      for (uint64_t n : value.GetUInt64List()) WriteUInt64(n);
      break;
    case ValueType::Int32List:
      WriteCode(kInt32List);
      WriteUInt64(value.GetInt32List().size());
      for (int32_t n : value.GetInt32List()) WriteUInt32(static_cast<uint32_t>(n));
      break;
    case ValueType::Int64List:
      WriteCode(kInt64List);
      WriteUInt64(value.GetInt64List().size());
      for (int64_t n : value.GetInt64List()) WriteUInt64(static_cast<uint64_t>(n));
      break;
    case ValueType::StringList:
      WriteCode(kStringList);
      WriteUInt64(value.GetStringList().size());
      for (const std::string& text : value.GetStringList()) WriteString(text);
      break;
    case ValueType::Map:
      WriteCode(kMap);
      WriteValueMap(value.GetMap());
      break;
    case ValueType::MapList:
      WriteCode(kMapList);
      for (const PropertyMap& map : value.GetMapList()) WriteValueMap(map);
      WriteCode(kEnd);
      break;
    case ValueType::BoolList: {
      const BoolList& bits = value.GetBoolList();
      WriteCode(kBitList);
      WriteUInt64(bits.size());
      uint8_t byte = 0;
      for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) byte = static_cast<uint8_t>(byte | (1u << (i % 8)));
        if (i % 8 == 7 || i + 1 == bits.size()) {
          WriteCode(byte);
          byte = 0;
        }
      }
      break;
    }
    case ValueType::List:
      WriteCode(kValueList);
      for (const Value& element : value.GetList()) WriteValue(element);
      WriteCode(kEnd);
      break;
    default: throw IStrm::UnstreamableTypeException();
  }
}

class ValueReader::Nesting {
 public:
  explicit Nesting(uint32_t& depth) : depth_(depth) {
    if (++depth_ > kMaxNesting) {
      --depth_;
      throw IStrm::UnstreamableTypeException();
    }
  }
  ~Nesting() { --depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  uint32_t& depth_;
};

uint8_t ValueReader::ReadByte() {
  const std::string byte = stream_.Read(1, false);
  if (byte.size() != 1) throw IStrm::EndException();
  return static_cast<uint8_t>(byte[0]);
}

uint32_t ValueReader::ReadUInt32() {
  const std::string bytes = stream_.Read(4, false);
  if (bytes.size() != 4) throw IStrm::EndException();
  return static_cast<uint32_t>(FromLittleEndian(bytes));
}

uint64_t ValueReader::ReadUInt64() { return ReadStrmUInt64(stream_); }

Value ValueReader::ReadValue() { return ReadValueBody(ReadByte()); }

Value ValueReader::ReadValueBody(uint8_t code) {
  switch (code) {
    case kEmpty: return Value();
    case kAbsent: return Value(ValueType::Absent);
    case kEnd: throw IStrm::EndOfSequenceException();
    case kInt32: return Value(static_cast<int32_t>(ReadUInt32()));
    case kUInt32: return Value(ReadUInt32());
    case kInt64: return Value(static_cast<int64_t>(ReadUInt64()));
    case kUInt64: return Value(static_cast<uint64_t>(ReadUInt64()));
    case kDouble: return Value(std::bit_cast<double>(ReadUInt64()));
    case kString: return Value(ReadStrmString(stream_));
    case kUInt32List:
    case kInt32List: {
      const uint64_t count = ReadUInt64();
      UInt32List list;
      if (count <= kReserve32) list.reserve(count);
      for (uint64_t i = 0; i < count; ++i) list.push_back(ReadUInt32());
      if (code == kUInt32List) return Value(std::move(list));
      return Value(Int32List(list.begin(), list.end()));
    }
    case kUInt64List:
    case kInt64List: {
      const uint64_t count = ReadUInt64();
      UInt64List list;
      if (count <= kReserve64) list.reserve(count);
      for (uint64_t i = 0; i < count; ++i) list.push_back(ReadUInt64());
      if (code == kUInt64List) return Value(std::move(list));
      return Value(Int64List(list.begin(), list.end()));
    }
    case kStringList: {
      const uint64_t count = ReadUInt64();
      StringList list;
      if (count <= kReserveStrings) list.reserve(count);
      for (uint64_t i = 0; i < count; ++i) list.push_back(ReadStrmString(stream_));
      return Value(std::move(list));
    }
    case kMap: {
      Nesting nesting(depth_);
      return Value(ReadValueMap());
    }
    case kMapList: {
      // An empty map is written as a lone end marker, exactly like the end of
      // the list; a lone end marker is read as the end of the list.
      Nesting nesting(depth_);
      MapList maps;
      while (true) {
        PropertyMap map;
        if (ReadMapEntries(map) == 0) break;
        maps.push_back(std::move(map));
      }
      return Value(std::move(maps));
    }
    case kBitList: {
      const uint64_t count = ReadUInt64();
      BoolList bits;
      bits.reserve(count <= kReserveBitsExactly ? count : kReserveBitsAtMost);
      uint8_t byte = 0;
      for (uint64_t i = 0; i < count; ++i) {
        if (i % 8 == 0) byte = ReadByte();
        bits.push_back(((byte >> (i % 8)) & 1) != 0);
      }
      return Value(std::move(bits));
    }
    case kValueList: {
      Nesting nesting(depth_);
      ValueList list;
      while (true) {
        try {
          list.push_back(ReadValue());
        } catch (const IStrm::EndOfSequenceException&) {
          break;
        }
      }
      return Value(std::move(list));
    }
    default: throw IStrm::UnstreamableTypeException();
  }
}

uint64_t ValueReader::ReadMapEntries(PropertyMap& map) {
  uint64_t pairs = 0;
  while (true) {
    Value key;
    try {
      key = ReadValue();
    } catch (const IStrm::EndOfSequenceException&) {
      return pairs;
    }
    Value value;
    try {
      value = ReadValue();
    } catch (const IStrm::EndOfSequenceException&) {
      return pairs;  // a key without its value is dropped
    }
    ++pairs;
    map.try_emplace(std::move(key), std::move(value));
  }
}

PropertyMap ValueReader::ReadValueMap() {
  PropertyMap map;
  ReadMapEntries(map);
  return map;
}

}  // namespace bh
