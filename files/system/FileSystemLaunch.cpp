// Launching programs, documents, folders and addresses for the desktop's
// user. Documents, folders and addresses go to xdg-open, which hands them
// to the program the desktop associates with them; programs are started
// directly. Every text reaches the started program as one argument of its
// own: nothing is ever run through a shell.
#include <sys/stat.h>

#include <array>
#include <string_view>

#include "base/text/TextCutting.h"
#include "core/usage/UsageCounters.h"
#include "base/text/TextSpan.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"
#include "files/system/FileSystem.h"
#include "files/system/Spawn.h"

namespace bh {
namespace {

constexpr size_t kMaxLaunchTarget = 32767;
constexpr const char* kOpener = "xdg-open";

constexpr std::array<std::string_view, 29> kExecutableExtensions = {
    "exe", "com", "bat", "lnk", "url", "uri", "cmd", "inf", "reg", "isp", "bas", "pcd", "mst", "pif", "scr",
    "hlp", "chm", "hta", "asp", "js",  "jse", "vbs", "ws",  "wsh", "doc", "xls", "dll", "vb",  "key"};

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A scheme such as "mailto:" or "https:": the first ':' within the first 15
// bytes, after nothing but ASCII letters and digits.
bool HasScheme(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 1 || colon > 14) return false;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsAsciiLetterOrDigit(text[i])) return false;
  }
  return true;
}

[[noreturn]] void ThrowNotFound(FileLogLine& line, const char* note) {
  line.Append("%s", note);
  throw FileNotFoundException();
}

}  // namespace

bool FileSystem::IsExecutableType(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = LowerAscii(c);
  for (std::string_view known : kExecutableExtensions) {
    if (extension == known) return true;
  }
  return false;
}

void FileSystem::LaunchShellCmd(const std::vector<std::string>& command, uint32_t mode) {
  (void)mode;
  CountFileSystemQuery(kFileSystemQueryCost);
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::LaunchShellCmd(%s)", JoinStrings(command, ' ').c_str());
  if (command.empty()) ThrowNotFound(line, "  error  ");
  const std::vector<std::string> arguments(command.begin() + 1, command.end());
  if (SpawnDetached(command.front(), arguments) != 0) ThrowNotFound(line, "  error  ");
}

void FileSystem::LaunchWithParams(const std::string& program, const std::vector<std::string>& parameters,
                                  const ComponentPath& folder) {
  CountFileSystemQuery(kFileSystemQueryCost);
  FileLogLine line;
  if (line.IsOn()) {
    line.Append("FileSystem::LaunchWithParams(%s %s)", program.c_str(), JoinStrings(parameters, ' ').c_str());
  }
  if (!IsValidComponentPath(folder)) ThrowNotFound(line, "  error  ");
  if (SpawnDetached(program, parameters, JoinPath(folder)) != 0) ThrowNotFound(line, "  error  ");
}

void FileSystem::Launch(const std::string& target) {
  CountFileSystemQuery(kFileSystemQueryCost);
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::Launch(%s)", target.c_str());
  if (target.empty()) ThrowNotFound(line, "  notfound  ");
  std::string text = target;
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x20) text.pop_back();
  if (text.size() > kMaxLaunchTarget) ThrowNotFound(line, "  notfound  ");
  if (StartsWithNoCase(text, "http:") || StartsWithNoCase(text, "https:")) {
    for (char& c : text) {
      if (c == '<' || c == '>' || c == '|' || c == '\'' || c == '"') c = '_';
    }
  }
  // What can be opened is an absolute path or an address. There are no
  // server paths here, and anything else would be taken relative to our
  // own working folder (or, starting with '-', as an option of the opener).
  // A NUL would cut the text short at the system call and name something
  // else than was asked for.
  const bool openable = text.find('\0') == std::string::npos && (text.starts_with('/') || HasScheme(text));
  if (!openable) {
    line.Append("  e=%d  ", static_cast<int>(file_error::kFileNotFound));
    throw FileNotFoundException();
  }
  struct stat st;
  if (text.starts_with('/') && stat(text.c_str(), &st) != 0) {
    line.Append("  e=%d  ", static_cast<int>(file_error::kFileNotFound));
    throw FileNotFoundException();
  }
  const int err = SpawnDetached(kOpener, {text});
  if (err != 0) {
    line.Append("  e=%d  ", static_cast<int>(FileErrorFromErrno(err)));
    throw FileNotFoundException();
  }
}

void FileSystem::LaunchContainingFolder(const ComponentPath& path) {
  CountFileSystemQuery(kFileSystemQueryCost);
  FileLogLine line;
  if (line.IsOn()) line.Append("FileSystem::LaunchContainingFolder(%s)", JoinPath(path).c_str());
  const ComponentPath parent = ParentPath(path);
  if (!IsDirectory(parent)) ThrowNotFound(line, "  notfound  ");
  // The desktop has no common way to open a folder with one of its files
  // selected, so the folder is opened as it is.
  Launch(JoinPath(parent));
}

}  // namespace bh
