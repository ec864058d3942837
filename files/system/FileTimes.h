#pragma once
// File times as the rest of the system keeps them: unsigned seconds since
// 1970. A time before 1970 comes out as a very large number, the way the
// 100-nanosecond counts since 1601 that stored times were made from wrap
// around when 1970 is subtracted.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace bh {

uint64_t FileTimeSeconds(const timespec& time);
timespec TimespecFromSeconds(uint64_t seconds);
// The birth time where the file system keeps one, else the modification
// time. `fd` is an open descriptor, or AT_FDCWD with a path.
uint64_t CreationTimeSeconds(int fd, const char* path, const struct stat& fallback);

}  // namespace bh
