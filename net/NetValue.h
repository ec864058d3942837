#pragma once
// Reading property values the way the network objects do.
#include <cstdint>

#include "core/object/Value.h"

namespace bh {

// The low 32 bits of an integer Value of any width and sign (so -1 reads as
// 0xFFFFFFFF); 0 for every other kind.
inline uint32_t ValueLow32(const Value& value) noexcept {
  switch (value.Type()) {
    case ValueType::UInt32:
      return value.AsUInt32();
    case ValueType::Int32:
      return static_cast<uint32_t>(value.AsInt32());
    case ValueType::UInt64:
      return static_cast<uint32_t>(value.AsUInt64());
    case ValueType::Int64:
      return static_cast<uint32_t>(value.AsInt64());
    default:
      return 0;
  }
}

}  // namespace bh
