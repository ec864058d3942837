#include "core/object/SmallCallables.h"

#include <utility>

namespace bh {

void InvokeOnceAndReset(std::function<void()>& handle) {
  if (!handle) return;
  // Taken out first: the callable may reach the handle again while it runs.
  std::function<void()> callable = std::exchange(handle, nullptr);
  callable();
}

ValueFunction MakeValueCallable(std::shared_ptr<std::function<void()>> target) {
  return [target = std::move(target)](Value) -> Value {
    if (!target) throw std::bad_function_call();
    (*target)();
    return Value();
  };
}

}  // namespace bh
