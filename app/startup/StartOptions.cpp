#include "app/startup/StartOptions.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace bh {
namespace {

bool IsDelayOption(const std::string& argument) {
  return argument.size() > 2 && argument[1] == 'd' && argument[2] >= '0' && argument[2] <= '9';
}

bool IsKnownOption(const std::string& argument) {
  static const char* const kKnown[] = {"-c",         "-s",      "-d",        "-crashtest",     "-e",
                                       "-headless",  "-h",      "--help",    "-starthiddenintray",
                                       "-startminimized", "-closenow"};
  for (const char* known : kKnown) {
    if (argument == known) return true;
  }
  return IsDelayOption(argument);
}

// `base` followed by the components of `text`, "." dropped and ".." taking
// one component off (never above the root).
ComponentPath AppendFolderText(ComponentPath base, std::string_view text) {
  for (std::string& component : SplitPath(text)) {
    if (component == ".") continue;
    if (component == "..") {
      if (!base.empty()) base.pop_back();
      continue;
    }
    base.push_back(std::move(component));
  }
  return base;
}

}  // namespace

ConfigOptions ReadStartOptions(const std::vector<std::string>& arguments, const ComponentPath& workingFolder,
                               const ComponentPath& executableFolder) {
  ConfigOptions options;
  bool chosen = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || argument[0] != '-') continue;
    if (argument == "-c") {
      // "-c" without a folder after it is passed over: the default folder.
      if (i + 1 == arguments.size()) break;
      const std::string& next = arguments[i + 1];
      if (!next.empty() && next[0] == '-') continue;
      ++i;
      chosen = true;
      options.configFolder = next.empty() ? ComponentPath()
                             : next[0] == '/' ? AppendFolderText({}, next)
                                              : AppendFolderText(workingFolder, next);
    } else if (argument == "-d") {
      options.debug = true;
    } else if (argument == "-crashtest") {
      options.crashTest = true;
    } else if (argument == "-headless") {
      options.headless = true;
    } else if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (!IsKnownOption(argument) && options.error.empty()) {
      options.error = "unknown option " + argument;
    }
  }
  if (!chosen || options.configFolder.empty()) {
    options.configFolder = executableFolder;
    options.configFolder.push_back("config");
  }
  return options;
}

LockingOptions ReadLockingOptions(const std::vector<std::string>& arguments) {
  LockingOptions options;
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument[0] != '-') continue;
    if (argument == "-starthiddenintray") {
      options.startHidden = true;
    } else if (argument == "-startminimized") {
      options.startMinimized = true;
    } else if (argument == "-closenow") {
      options.closeNow = true;
      break;
    } else if (IsDelayOption(argument)) {
      options.delaySeconds = ParseDelayDigits(std::string_view(argument).substr(2));
    }
  }
  return options;
}

uint32_t ParseDelayDigits(std::string_view digits) {
  uint64_t value = 0;
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + uint64_t(c - '0');
    if (value > UINT32_MAX) return 0;
  }
  return uint32_t(value);
}

std::string StartOptionsUsage() {
  return "Usage: brindlehost [options]\n"
         "  -c FOLDER            configuration folder (absolute, or relative to the current folder;\n"
         "                       default: the folder \"config\" beside the program)\n"
         "  -headless            run without windows (also without DISPLAY); stop with SIGTERM or Ctrl+C\n"
         "  -d                   print debug trace lines\n"
         "  -dN                  wait N seconds before loading (start with the system)\n"
         "  -starthiddenintray   start hidden in the notification area\n"
         "  -startminimized      start with the window minimised\n"
         "  -closenow            ask the running instance to save and close, then exit\n"
         "  -s                   accepted, no effect\n"
         "  -e                   show the crash report left by the last run\n"
         "  -crashtest           crash on purpose, to try the crash handler\n"
         "  -h, --help           print this text\n";
}

ComponentPath CurrentWorkingFolder() {
  std::string buffer(PATH_MAX, '\0');
  if (!getcwd(buffer.data(), buffer.size())) return {};
  return SplitPath(buffer.c_str());
}

ComponentPath ExecutableFolder() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  buffer.resize(size_t(length));
  return ParentPath(SplitPath(buffer));
}

}  // namespace bh
