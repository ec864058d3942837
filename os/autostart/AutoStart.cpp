#include "os/autostart/AutoStart.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/registry/AppIdentity.h"

namespace bh {
namespace {

std::string ConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return config;
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? std::string(home) + "/.config" : std::string();
}

std::string AppFileName() { return GetAppName().empty() ? std::string("Brindlehost") : GetAppName(); }

std::string ExecutablePath() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  buffer.resize(size_t(length));
  return buffer;
}

bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string AutoStartEntryPath() {
  const std::string config = ConfigHome();
  return config.empty() ? std::string() : config + "/autostart/" + AppFileName() + ".desktop";
}

std::string QuoteDesktopArgument(const std::string& argument) {
  bool plain = !argument.empty();
  for (char c : argument) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '-' || c == '_' || c == '.' || c == ',' || c == ':' || c == '+' ||
                      c == '=' || c == '@' || c == '%';
    if (!safe) plain = false;
  }
  std::string quoted = plain ? "" : "\"";
  for (char c : argument) {
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    // The key's value is one line: a line break would start another key.
    if (c == '\n' || c == '\r') continue;
    quoted += c;
  }
  if (!plain) quoted += '"';
  return quoted;
}

std::string AutoStartEntryText(const std::vector<std::string>& arguments) {
  std::string exec;
  for (const std::string& argument : arguments) {
    if (!exec.empty()) exec += ' ';
    // In a desktop entry's value a backslash is itself escaped once more.
    for (char c : QuoteDesktopArgument(argument)) {
      if (c == '\\') exec += '\\';
      exec += c;
    }
  }
  return "[Desktop Entry]\nType=Application\nName=" + AppFileName() + "\nExec=" + exec +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool RegisterAutoStart(const std::string& extraArguments, const ComponentPath& configFolder) {
  const std::string path = AutoStartEntryPath();
  const std::string executable = ExecutablePath();
  if (path.empty() || executable.empty()) return false;
  std::vector<std::string> arguments{executable, "-c", JoinPath(configFolder)};
  size_t start = 0;
  while (start < extraArguments.size()) {
    size_t end = extraArguments.find(' ', start);
    if (end == std::string::npos) end = extraArguments.size();
    if (end > start) arguments.push_back(extraArguments.substr(start, end - start));
    start = end + 1;
  }
  const std::string text = AutoStartEntryText(arguments);
  if (!MakeFolders(path.substr(0, path.rfind('/')))) return false;
  const std::string temporary = path + ".tmp";
  const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return false;
  const bool written = write(file, text.data(), text.size()) == ssize_t(text.size()) && fsync(file) == 0;
  close(file);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool RemoveAutoStart() {
  const std::string path = AutoStartEntryPath();
  return path.empty() || unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace bh
