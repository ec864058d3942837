#pragma once
// The command-line options of the program. The option step reads the
// configuration folder and the debug flag; the locking step reads how the
// program starts (hidden, minimised, after a delay) and whether it only asks
// a running instance to close. Only arguments that begin with "-" are looked
// at; each option is one argument.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/path/ComponentPath.h"

namespace bh {

// The exit code of a run refused for an option it does not know.
inline constexpr int32_t kExitBadOption = 2;

struct ConfigOptions {
  ComponentPath configFolder;
  bool debug = false;
  bool crashTest = false;
  bool headless = false;
  bool help = false;
  // Empty when every argument was understood.
  std::string error;
};

// Scans the arguments for "-c", "-s", "-d", "-crashtest", "-headless" and
// "-h"/"--help". "-c" takes the next argument as the folder (a later "-c"
// wins); a folder that starts with "/" is absolute, any other is taken
// relative to `workingFolder`. "." components are dropped and ".." climbs
// one folder. Without a usable folder, `executableFolder` + "config".
ConfigOptions ReadStartOptions(const std::vector<std::string>& arguments, const ComponentPath& workingFolder,
                               const ComponentPath& executableFolder);

struct LockingOptions {
  bool startHidden = false;
  bool startMinimized = false;
  bool closeNow = false;
  uint32_t delaySeconds = 0;
};

// The options of the locking step: "-starthiddenintray", "-startminimized",
// "-closenow" (the scan stops there) and "-d" followed directly by digits.
LockingOptions ReadLockingOptions(const std::vector<std::string>& arguments);

// The decimal value of `digits`, or 0 when any character is not a digit or
// the value does not fit 32 bits.
uint32_t ParseDelayDigits(std::string_view digits);

// The usage text printed for "-h" and "--help".
std::string StartOptionsUsage();

// The current working folder and the folder of the executable.
ComponentPath CurrentWorkingFolder();
ComponentPath ExecutableFolder();

}  // namespace bh
