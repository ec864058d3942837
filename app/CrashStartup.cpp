// The part of the application's start-up that crash reporting relies on:
// the application's identity, the crash report's header and name, the
// crash-report mode "-e" and the crash test "-crashtest". Runs as start-up
// hook 50, after the crash handler (hook 99) is installed.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "core/app/Application.h"
#include "core/app/CrashHandler.h"
#include "core/app/CrashSlots.h"
#include "core/app/ProcessEntry.h"
#include "core/registry/AppIdentity.h"

namespace bh {
namespace {

constexpr char kCrashTestOption[] = "-crashtest";
constexpr char kDescription[] = "HTTP,HTTPS,DNS,DDNS,ACME Server with built-in CMS";

bool HasArgument(const char* option) {
  for (const std::string& argument : CommandLineArguments()) {
    if (argument == option) return true;
  }
  return false;
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void StartCrashReporting() {
  SetAppInfo("Brindlehost", "Brindlehost", 1, 25, 1, "1.25", 125, {"Internet", "Network"}, "Web Server",
             kDescription, kDescription);
  SetCrashReportHeader(GetAppName() + "_" + GetAppVersionText(), uint32_t(GetAppVersionNumber()));
  SetCrashReportName(GetAppName() + kCrashReportSuffix);

  if (HasArgument(kCrashReportModeOption)) {
    const std::string report = GetCrashReportPath();
    if (!IsRegularFile(report)) GetApplication().ExitNow(0);
    // The upload window comes with the GUI; until then the report is named
    // where the user will look, and nothing else starts.
    std::fprintf(stderr, "Crash report: %s\n", report.c_str());
    std::fflush(stderr);
    GetApplication().ExitNow(0);
  }
  if (HasArgument(kCrashTestOption)) ForceCrash();
}

const bool kRegistered = [] {
  AddStartupHook(hook_keys::kStartCrashReporting, &StartCrashReporting);
  return true;
}();

}  // namespace
}  // namespace bh
