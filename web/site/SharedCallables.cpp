#include "web/site/SharedCallables.h"

namespace bh {

int64_t AddToIntProperty(IProp& object, const Value& key, int64_t delta) {
  const Value current = object.Get(key);
  uint64_t value = 0;
  switch (current.Type()) {
    case ValueType::UInt32: value = current.AsUInt32(); break;
    case ValueType::Int32: value = static_cast<uint64_t>(static_cast<int64_t>(current.AsInt32())); break;
    case ValueType::UInt64: value = current.AsUInt64(); break;
    case ValueType::Int64: value = static_cast<uint64_t>(current.AsInt64()); break;
    default: break;
  }
  const int64_t sum = static_cast<int64_t>(value + static_cast<uint64_t>(delta));
  object.Set(key, Value(sum));
  return sum;
}

}  // namespace bh
