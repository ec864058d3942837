#pragma once
// Small callables shared across modules: ending a pending step through its
// handle, counting in an integer property, and a Value that calls a shared
// target.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/object/IProp.h"
#include "core/object/Value.h"

namespace bh {

// Calls the handle's callable once, then leaves the handle empty. Holders of
// a pending asynchronous step cancel or release it this way; an empty
// handle is left alone, so calling twice runs the target once.
void InvokeOnceAndReset(std::function<void()>& handle);

// Adds `delta` (wrapping at 64 bits) to the integer under `key` (any of the
// four integer kinds; anything else counts as 0), stores the sum as an
// Int64 through `object.Set` (its listeners hear it) and answers it.
int64_t AddToIntProperty(IProp& object, const Value& key, int64_t delta);

// A Value function that ignores its argument, calls `target` and answers
// Empty. It shares ownership of the target; an empty target throws
// std::bad_function_call when called.
ValueFunction MakeValueCallable(std::shared_ptr<std::function<void()>> target);

}  // namespace bh
