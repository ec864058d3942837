#pragma once
// The user's desktop folder: XDG_DESKTOP_DIR when it holds an absolute path,
// else $HOME/Desktop. The fatal log and crash reports go there. The
// functions on fixed buffers read the environment block directly and make
// only system calls, so a crash handler may call them.
#include <cstddef>
#include <string>

namespace bh::platform {

// Writes the folder (no trailing "/" unless it is "/") and a NUL into
// `buffer`; returns its length, or 0 when there is no desktop folder or it
// does not fit.
size_t DesktopFolderPath(char* buffer, size_t capacity) noexcept;
// Creates `path` and its missing parents (mode 0755 before the umask);
// true when the folder exists afterwards.
bool CreateFolderPath(const char* path) noexcept;

// The same as a string; empty when there is none.
std::string DesktopFolder();

// The value of an environment variable, read without allocating; null when
// it is not set.
const char* FindEnvironmentValue(const char* name) noexcept;

}  // namespace bh::platform
