#include "files/system/OpenMode.h"

#include <fcntl.h>

namespace bh {

OpenMode::OpenMode(std::string_view letters) {
  for (char c : letters) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x80) continue;
    set_.set(byte);
  }
}

int OpenMode::OpenFlags() const {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (Reads() && Writes()) {
    flags |= O_RDWR;
  } else if (Writes()) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (CreatesNew()) {
    flags |= O_CREAT | O_EXCL;
  } else if (Creates()) {
    flags |= O_CREAT;
  }
  return flags;
}

}  // namespace bh
