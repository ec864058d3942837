#include "platform/DesktopFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace bh::platform {

const char* FindEnvironmentValue(const char* name) noexcept {
  const size_t length = std::strlen(name);
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  }
  return nullptr;
}

size_t DesktopFolderPath(char* buffer, size_t capacity) noexcept {
  if (capacity == 0) return 0;
  buffer[0] = '\0';
  const char* folder = FindEnvironmentValue("XDG_DESKTOP_DIR");
  const char* suffix = "";
  // A relative value is not a folder by the XDG rules.
  if (!folder || folder[0] != '/') {
    folder = FindEnvironmentValue("HOME");
    suffix = "/Desktop";
    if (!folder || folder[0] != '/') return 0;
  }
  size_t length = std::strlen(folder);
  while (length > 1 && folder[length - 1] == '/') --length;
  if (length == 1 && *suffix) length = 0;  // HOME is "/": "/Desktop"
  const size_t suffixLength = std::strlen(suffix);
  if (length + suffixLength + 1 > capacity) return 0;
  std::memcpy(buffer, folder, length);
  std::memcpy(buffer + length, suffix, suffixLength);
  length += suffixLength;
  buffer[length] = '\0';
  return length;
}

bool CreateFolderPath(const char* path) noexcept {
  char partial[4096];
  const size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof partial) return false;
  std::memcpy(partial, path, length + 1);
  for (size_t i = 1; i <= length; ++i) {
    if (partial[i] != '/' && partial[i] != '\0') continue;
    const char saved = partial[i];
    partial[i] = '\0';
    if (mkdir(partial, 0755) != 0 && errno != EEXIST) return false;
    partial[i] = saved;
  }
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::string DesktopFolder() {
  char buffer[4096];
  const size_t length = DesktopFolderPath(buffer, sizeof buffer);
  return std::string(buffer, length);
}

}  // namespace bh::platform
