#pragma once
// IProp: the properties of an object by key. Keys are usually UInt32 name ids
// (HashName of the property name); Strings and other Values are allowed.
#include <cstdint>
#include <functional>

#include "core/object/IObj.h"
#include "core/object/Value.h"

namespace bh {

struct IProp : IObj {
  static constexpr InterfaceId kId = 0x0d55ceefu;
  using Visitor = std::function<void(const Value& key, const Value& value)>;

  // The property's value; Empty when there is none.
  virtual Value Get(const Value& key) = 0;
  // The stored value without a copy; a shared Empty when there is none. Good
  // until the property next changes.
  virtual const Value& GetRef(const Value& key) = 0;
  // Calls the visitor once per property in ascending key order. The visitor
  // must not change the properties. `argument` is passed through by callers.
  virtual void ForEach(uint32_t argument, const Visitor& visitor) = 0;
  // Changes one property and answers its former value. Empty removes it. A
  // value equal to the stored one changes nothing and calls no hook.
  virtual Value Set(const Value& key, Value value) = 0;
  // Runs after every real change (insertion, replacement, removal) with the
  // key, the new value (Empty on removal) and the old value (Empty when new).
  virtual void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) = 0;

 protected:
  ~IProp() = default;
};
static_assert(IProp::kId == HashName("IProp"));

}  // namespace bh
