#pragma once
// The write loop of the open files: all of the data, in steps.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace bh {

// One write(2)-like call: the bytes it took, or -1 with errno set.
using StepWriter = std::function<ssize_t(const char* data, size_t size)>;

// Writes all of `data` through `write`, at most `step` bytes per call,
// repeating calls interrupted by a signal. Returns 0, or the code of the
// call that failed. A call that takes nothing ends the loop with 112 (the
// device is full), where repeating it would never end. `taken` hears of
// every count written.
uint32_t WriteInSteps(std::string_view data, size_t step, const StepWriter& write,
                      const std::function<void(size_t count)>& taken = {});

}  // namespace bh
