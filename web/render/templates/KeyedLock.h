#pragma once
// Serialises chains of continuations by key: the callback of a caller runs
// once every earlier caller of an equal key has released it. Keys compare
// as Values, so a path list and a string of the same text are different
// keys. A key costs a table entry only while it is held or waited for.
//
// The callback never runs inside AcquireKeyedLock; each grant runs from its
// own posted task. The returned release must be called exactly once, on
// every way out of the caller's chain: by the holder it passes the key on;
// by a waiter not yet granted it withdraws, and its callback never runs.
// Copies of the release refer to the same waiter. Main thread only.
#include <cstddef>
#include <functional>

#include "core/object/Value.h"

namespace bh {

using KeyedLockRelease = std::function<void()>;

[[nodiscard]] KeyedLockRelease AcquireKeyedLock(const Value& key, std::function<void()> callback);

// How many keys are held or waited for (for tests).
size_t KeyedLockTableSize();
// How many callers hold or wait for `key` (for tests).
size_t KeyedLockQueueLength(const Value& key);

}  // namespace bh
