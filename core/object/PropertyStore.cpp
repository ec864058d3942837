#include "core/object/PropertyStore.h"

namespace bh {

Value SetStoredProperty(IProp& self, PropertyMap& map, const Value& key, Value value) {
  if (!value.IsEmpty()) {
    Value& stored = map.FindOrInsert(key);
    // Equal (integers across their kinds): no change, the stored kind stays.
    if (stored == value) return value;
    stored.Swap(value);  // the map holds the new value, `value` the old one
    const Value current = stored;
    self.OnChanged(key, current, value);
    return value;
  }
  Value* stored = map.Find(key);
  if (!stored) return Value();
  Value old = std::move(*stored);
  map.Erase(key);
  self.OnChanged(key, value, old);
  return old;
}

}  // namespace bh
