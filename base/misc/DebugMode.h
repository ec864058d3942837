#pragma once
// The debug-mode flag, set by the "-d" start-up option and read by the code
// that writes per-request trace lines.
#include <cstdint>

namespace bh {

void SetDebugMode(int32_t flag);
int32_t IsDebugMode();

}  // namespace bh
