#include "core/object/SmallCallables.h"

#include <utility>

namespace bh {

void InvokeOnceAndReset(std::function<void()>& handle) {
  if (!handle) return;
  // Taken out first: the callable may reach the handle again while it runs.
  std::function<void()> callable = std::exchange(handle, nullptr);
  callable();
}

int64_t AddToIntProperty(IProp& object, const Value& key, int64_t delta) {
  const Value current = object.Get(key);
  uint64_t number = 0;
  switch (current.Type()) {
    case ValueType::UInt32: number = current.AsUInt32(); break;
    case ValueType::Int32: number = static_cast<uint64_t>(static_cast<int64_t>(current.AsInt32())); break;
    case ValueType::UInt64: number = current.AsUInt64(); break;
    case ValueType::Int64: number = static_cast<uint64_t>(current.AsInt64()); break;
    default: break;
  }
  const int64_t sum = static_cast<int64_t>(number + static_cast<uint64_t>(delta));
  object.Set(key, Value(sum));
  return sum;
}

ValueFunction MakeValueCallable(std::shared_ptr<std::function<void()>> target) {
  return [target = std::move(target)](Value) -> Value {
    if (!target) throw std::bad_function_call();
    (*target)();
    return Value();
  };
}

}  // namespace bh
