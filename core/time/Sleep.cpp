#include "core/time/Sleep.h"

#include "platform/ClockSource.h"

namespace bh {

void SleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds == 0) return;
  platform::GetClockSource().Sleep(MillisecondsToTimespec(milliseconds));
}

}  // namespace bh
