#include "core/app/ProcessEntry.h"

#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

#include "core/app/Application.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"

namespace bh {
namespace {

InterfacePtr<IObj> gAppObject;

OpenFileLimits gOpenFileLimits;

uint64_t CurrentOpenFileLimit() {
  rlimit limit{};
  return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? uint64_t(limit.rlim_cur) : 0;
}

// A server holds a descriptor per connection: the system's default soft
// limit (often 1024) would cap it far below what the hard limit allows.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  gOpenFileLimits.found = uint64_t(limit.rlim_cur);
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  gOpenFileLimits.now = CurrentOpenFileLimit();
}

}  // namespace

OpenFileLimits StartOpenFileLimits() {
  if (gOpenFileLimits.now != 0) return gOpenFileLimits;
  // Not started through RunProcess: nothing was raised.
  const uint64_t now = CurrentOpenFileLimit();
  return {now, now};
}

std::vector<std::string>& CommandLineArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

bool IsHeadless(const std::vector<std::string>& arguments) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return true;
  for (const std::string& argument : arguments) {
    if (argument == "-headless") return true;
  }
  return false;
}

int RunProcess(int argc, char** argv) {
  RaiseOpenFileLimit();
  std::vector<std::string>& arguments = CommandLineArguments();
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  // SIGTERM and SIGINT quit as the exit command would, with or without a
  // display: the stores are saved and the run ends with exit code 0.
  GetApplication().SetQuitOnTerminationSignals(true);
  GetApplication().RunStartupHooks();
  GetApplication().RunMainLoop();
  GetApplication().FinishPendingWork();
  GetApplication().Shutdown();
  return GetApplication().GetExitCode();
}

void SetAppObject(IObj* object) {
  // Compared by the IObj view, so the object already held is left alone
  // whichever pointer it comes through, and its count is not touched.
  IObj* view = CastTo<IObj>(object);
  if (view == gAppObject.Get()) return;
  gAppObject = view;
}

IObj* GetAppObject() { return gAppObject.Get(); }

}  // namespace bh
