#include "files/system/FileTimes.h"

#include <fcntl.h>

namespace bh {
namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kEpochTicks = 116444736000000000;  // 1601 to 1970 in 100 ns

}  // namespace

uint64_t FileTimeSeconds(const timespec& time) {
  const uint64_t ticks = static_cast<uint64_t>(static_cast<int64_t>(time.tv_sec)) * kTicksPerSecond +
                         static_cast<uint64_t>(time.tv_nsec / 100) + kEpochTicks;
  return (ticks - kEpochTicks) / kTicksPerSecond;
}

timespec TimespecFromSeconds(uint64_t seconds) {
  timespec time{};
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = 0;
  return time;
}

uint64_t CreationTimeSeconds(int fd, const char* path, const struct stat& fallback) {
  struct statx sx;
  const int flags = path[0] == 0 ? AT_EMPTY_PATH : 0;
  if (statx(fd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    timespec birth{};
    birth.tv_sec = static_cast<time_t>(sx.stx_btime.tv_sec);
    birth.tv_nsec = static_cast<long>(sx.stx_btime.tv_nsec);
    return FileTimeSeconds(birth);
  }
  return FileTimeSeconds(fallback.st_mtim);
}

}  // namespace bh
