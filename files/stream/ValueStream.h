#pragma once
// The binary form of Values on a byte stream: one type-code byte and its
// payload, integers and lengths little-endian, lengths and counts 64-bit.
// Settings stores, statistics stores and window layouts are Values in this
// form (under the filters of the stream layer).
//   1 empty  2 absent  3 end marker  4 int32  5 uint32  6 int64  7 uint64
//   8 double  9 string  10 uint32 list  11 uint64 list  12 int32 list
//   13 int64 list  14 string list  15 map  16 list of maps  17 list of bits
//   18 list of Values
#include <cstdint>
#include <string>

#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "files/stream/IStrm.h"

namespace bh {

// Whether the writers can store `value`: the numbers, strings and their
// lists, bit lists and Empty; maps, lists of maps and lists of Values whose
// elements above tag 2 are storable. Absent, End, pointers, objects,
// callables and the other lists are not.
bool IsStorable(const Value& value);

class ValueWriter {
 public:
  explicit ValueWriter(IStrm& stream) : stream_(stream) {}

  // Throws IStrm::UnstreamableTypeException for a kind without a code, also
  // inside a map or list; what was written before stays written.
  void WriteValue(const Value& value);
  // The map's entries in key order and the end marker, without a type code.
  void WriteValueMap(const PropertyMap& map);

 private:
  void WriteCode(uint8_t code);
  void WriteUInt32(uint32_t value);
  void WriteUInt64(uint64_t value);
  void WriteString(const std::string& text);

  IStrm& stream_;
};

class ValueReader {
 public:
  explicit ValueReader(IStrm& stream) : stream_(stream) {}

  // One value. Throws IStrm::EndOfSequenceException on the end marker,
  // IStrm::UnstreamableTypeException on an unknown code (or nesting deeper
  // than any stored value has), and passes on IStrm::EndException when the
  // stream ends inside a value.
  Value ReadValue();
  // Key and value pairs up to the end marker, which is consumed. The first
  // pair with a key wins; a key without its value ends the map.
  PropertyMap ReadValueMap();

 private:
  class Nesting;
  Value ReadValueBody(uint8_t code);
  // Reads pairs into `map` until the end marker; answers how many pairs
  // were read.
  uint64_t ReadMapEntries(PropertyMap& map);
  uint8_t ReadByte();
  uint32_t ReadUInt32();
  uint64_t ReadUInt64();

  IStrm& stream_;
  uint32_t depth_ = 0;
};

}  // namespace bh
