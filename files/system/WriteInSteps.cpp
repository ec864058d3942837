#include "files/system/WriteInSteps.h"

#include <algorithm>
#include <cerrno>

#include "files/error/FileError.h"

namespace bh {

uint32_t WriteInSteps(std::string_view data, size_t step, const StepWriter& write,
                      const std::function<void(size_t count)>& taken) {
  while (!data.empty()) {
    const size_t size = std::min(data.size(), step);
    ssize_t n;
    do {
      n = write(data.data(), size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FileErrorFromErrno(errno);
    if (n == 0) return file_error::kDiskFull;
    if (taken) taken(size_t(n));
    data.remove_prefix(std::min(size_t(n), data.size()));
  }
  return 0;
}

}  // namespace bh
