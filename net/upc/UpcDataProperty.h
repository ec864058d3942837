#pragma once
// The one value an owner may attach to a connection or a provider, known by
// the integer id of "data". The key is compared by its whole value, so a
// 64-bit key whose low word happens to match is another key.
#include <cstdint>

#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "net/NetIds.h"

namespace bh {

class UpcDataProperty {
 public:
  static constexpr uint32_t kId = ids::kData;  // "data"

  static bool IsKey(const Value& key) { return key.IsInteger() && key == Value(kId); }

  const Value& value() const { return data_; }
  Value Get(const Value& key) const { return IsKey(key) ? data_ : Value(); }
  const Value& GetRef(const Value& key) const { return IsKey(key) ? data_ : PropertyMap::EmptyValue(); }
  void ForEach(const IProp::Visitor& visitor) const {
    if (!data_.IsEmpty()) visitor(Value(kId), data_);
  }
  // Swaps the value in and answers the one it replaced; any other key stores
  // nothing.
  Value Set(const Value& key, Value value) {
    if (!IsKey(key)) return Value();
    data_.Swap(value);
    return value;
  }
  void Clear() { data_ = Value(); }

 private:
  Value data_;
};

}  // namespace bh
