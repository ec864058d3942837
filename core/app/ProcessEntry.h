#pragma once
// The process entry and the process-wide holders it fills.
#include <cstdint>
#include <string>
#include <vector>

namespace bh {

struct IObj;

// The arguments after the program's name, as given (UTF-8 bytes).
std::vector<std::string>& CommandLineArguments();

// Whether the process runs with no display: no DISPLAY in the environment,
// or the option "-headless" among the arguments.
bool IsHeadless(const std::vector<std::string>& arguments);

// The process's limit of open descriptors as found at start and as it runs
// (RunProcess raises the soft limit to the hard one first thing).
struct OpenFileLimits {
  uint64_t found = 0;
  uint64_t now = 0;
};
OpenFileLimits StartOpenFileLimits();

// Keeps the arguments and drives the application through its life: start-up
// hooks, main loop, finishing pending work, shutdown. Returns the exit code.
int RunProcess(int argc, char** argv);

// The application object: the source of application-wide properties. Setting
// the object already held changes nothing; otherwise the new one is held with
// a reference and the old one released. Main thread.
void SetAppObject(IObj* object);
// The held object without a new reference, or nullptr.
IObj* GetAppObject();

}  // namespace bh
