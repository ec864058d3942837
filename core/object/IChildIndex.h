#pragma once
// IChildIndex: containers that keep an index of their children by some
// properties answer look-ups through it instead of a scan.
#include <cstdint>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"
#include "core/object/Value.h"

namespace bh {

struct IChildIndex : IObj {
  static constexpr InterfaceId kId = 0x640e81a7u;  // a fixed constant, not a hash
  virtual bool HasIndex(uint32_t key) = 0;
  // The children whose property `key` equals `value`, with references.
  virtual ObjectList FindIndexed(const Value& value, uint32_t key) = 0;

 protected:
  ~IChildIndex() = default;
};

}  // namespace bh
