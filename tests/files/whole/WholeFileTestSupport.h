#pragma once
// Helpers of the whole-file tests: awaiting reads and writes on the real
// main loop, and a retry timer whose pauses end at once.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/app/PostTask.h"
#include "files/jobs/FileJobRetry.h"
#include "files/whole/WholeFileRead.h"
#include "files/whole/WholeFileWrite.h"
#include "tests/files/system/AppLoop.h"

namespace bh::test {

inline std::tuple<std::string, uint32_t> AwaitRead(
    const std::function<CancelHandle(WholeReadCompletion)>& start) {
  return Await<std::string, uint32_t>(start);
}

inline uint32_t AwaitWrite(const std::function<CancelHandle(WholeWriteCompletion)>& start) {
  return std::get<0>(Await<uint32_t>(start));
}

// Records the pauses asked for and ends each at once, through a posted task.
class ImmediateRetries {
 public:
  ImmediateRetries() {
    SetRetryTimer([this](uint32_t delayMs, std::function<void()> task) {
      delays.push_back(delayMs);
      return PostCancellableToMainThread(std::move(task));
    });
  }
  ~ImmediateRetries() { SetRetryTimer(nullptr); }
  ImmediateRetries(const ImmediateRetries&) = delete;
  ImmediateRetries& operator=(const ImmediateRetries&) = delete;

  std::vector<uint32_t> delays;
};

}  // namespace bh::test
