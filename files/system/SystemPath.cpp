#include "files/system/SystemPath.h"

#include <sys/stat.h>

#include <cerrno>

#include "files/error/FileError.h"
#include "files/log/FileLog.h"

namespace bh {

std::string SystemPathOf(const ComponentPath& path, FileLogLine& line) {
  if (!IsValidComponentPath(path)) ThrowLoggedFileError(line, file_error::kInvalidName);
  return JoinPath(path);
}

uint32_t FileErrorForPath(int err, const std::string& systemPath) {
  if (err != ENOENT) return FileErrorFromErrno(err);
  const size_t slash = systemPath.rfind('/');
  if (slash == std::string::npos) return file_error::kPathNotFound;
  const std::string folder = slash == 0 ? std::string("/") : systemPath.substr(0, slash);
  struct stat st;
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return file_error::kFileNotFound;
  return file_error::kPathNotFound;
}

void ThrowLoggedFileError(FileLogLine& line, uint32_t code) {
  line.Append(" ec=%d ", static_cast<int32_t>(code));
  ThrowFileError(code);
}

}  // namespace bh
