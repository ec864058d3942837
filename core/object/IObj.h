#pragma once
// The base interface of every object: Cast by interface id, AddRef, Release.
#include <cstdint>

#include "core/object/HashName.h"

namespace bh {

using InterfaceId = uint32_t;

struct IObj {
  static constexpr InterfaceId kId = 0x7c867449u;  // HashName("IObj")
  // Returns this object viewed as the interface `id`, or nullptr. Takes no reference.
  virtual void* Cast(InterfaceId id) = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;

 protected:
  ~IObj() = default;
};
static_assert(IObj::kId == HashName("IObj"));

}  // namespace bh
