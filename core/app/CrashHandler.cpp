#include "core/app/CrashHandler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app/Application.h"
#include "core/app/BoundedText.h"
#include "core/app/CrashSlots.h"
#include "core/app/ProcessEntry.h"
#include "core/registry/AppIdentity.h"
#include "core/usage/CountingAllocator.h"
#include "platform/CrashDump.h"
#include "platform/CrashSignals.h"
#include "platform/DesktopFolder.h"

namespace bh {
namespace {

constexpr size_t kReserveBlockSize = 65536;
constexpr size_t kTextCapacity = 256;
constexpr size_t kPathCapacity = 4096;
// Large enough for every line with every string slot full; the text is
// still cut at its end should that ever change.
constexpr size_t kReportTextCapacity = 24 * 1024;
// The running program's file, still the same file after an update replaced
// its path.
constexpr char kRestartProgram[] = "/proc/self/exe";

// Fixed storage, so that the handler reads no heap structure that a crash
// may have left half-changed. Set at start-up on the main thread, before
// the handler can use it.
struct CrashState {
  char headerText[kTextCapacity] = {};
  size_t headerTextLength = 0;
  uint32_t headerNumber = 0;
  char reportName[kTextCapacity] = {};
  size_t reportNameLength = 0;
  std::atomic<void*> reserveBlock{nullptr};
  std::atomic<bool> restartAllowed{true};
  std::atomic<bool> reporting{false};
  std::atomic<bool> restartStarted{false};
};
constinit CrashState gState;

char gReportText[kReportTextCapacity];
const uint8_t kZeroBlock[512] = {};
const uint8_t kMarkerBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

const bool kInstallHookRegistered = [] {
  AddStartupHook(hook_keys::kInstallCrashHandler, [] { InstallCrashHandler(); });
  return true;
}();

size_t CopyBounded(char* out, size_t capacity, std::string_view text) {
  const size_t n = std::min(text.size(), capacity - 1);
  if (n) std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

// The report path into `path`, creating the desktop folder when needed;
// false while no name is set.
bool BuildReportPath(BoundedText& path, bool createFolder) {
  if (gState.reportNameLength == 0) return false;
  char folder[kPathCapacity];
  size_t length = platform::DesktopFolderPath(folder, sizeof folder);
  if (length == 0 || (createFolder && !platform::CreateFolderPath(folder))) {
    length = CopyBounded(folder, sizeof folder, "/tmp");
  }
  path.Append(std::string_view(folder, length));
  if (length == 0 || folder[length - 1] != '/') path.Append('/');
  path.Append(std::string_view(gState.reportName, gState.reportNameLength));
  path.CString();
  return !path.Cut();
}

[[noreturn]] void WaitForTheEnd() {
  for (;;) platform::SleepMilliseconds(1000);
}

// Runs inside the signal handler. Returning declines: the signal's earlier
// handling (the system's) takes over.
void OnCrash(const platform::CrashContext& context) {
  // A fault during the final wait ends the process at once.
  if (gState.restartStarted.load()) _exit(kCrashExitCode);
  // One report per process: a second thread faulting meanwhile waits for the
  // first to end the process.
  if (gState.reporting.exchange(true)) WaitForTheEnd();
  if (!gState.restartAllowed.load() || gState.headerTextLength == 0) return;
  char pathBuffer[kPathCapacity];
  BoundedText path(pathBuffer, sizeof pathBuffer);
  if (!BuildReportPath(path, true)) return;
  if (WriteCrashReport(pathBuffer, context) != 0) return;
  const char* const argv[] = {kRestartProgram, kCrashReportModeOption, nullptr};
  if (platform::LaunchProcess(kRestartProgram, argv) < 0) return;
  gState.restartStarted.store(true);
  platform::SleepMilliseconds(kCrashRestartWaitMs);
  _exit(kCrashExitCode);
}

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

void InstallCrashHandler() {
  if (!gState.reserveBlock.load()) gState.reserveBlock.store(::operator new(kReserveBlockSize));
  for (const std::string& argument : CommandLineArguments()) {
    if (argument == kCrashReportModeOption) gState.restartAllowed.store(false);
  }
  platform::InstallCrashSignals(&OnCrash);
  // Pure virtual calls end in std::terminate too, so this covers them.
  std::set_terminate(&OnTerminate);
}

void SetCrashReportHeader(std::string_view text, uint32_t number) {
  gState.headerTextLength = CopyBounded(gState.headerText, sizeof gState.headerText, text);
  gState.headerNumber = number;
}

void SetCrashReportName(std::string_view name) {
  if (!IsSafeFileName(name)) name = {};
  gState.reportNameLength = CopyBounded(gState.reportName, sizeof gState.reportName, name);
}

std::string GetCrashReportPath() {
  char buffer[kPathCapacity];
  BoundedText path(buffer, sizeof buffer);
  if (!BuildReportPath(path, false)) return {};
  return std::string(path.View());
}

size_t ComposeCrashReportText(char* buffer, size_t capacity) noexcept {
  BoundedText text(buffer, capacity);
  text.Append("hdr: ").AppendDecimal(gState.headerNumber).Append(' ');
  text.Append(std::string_view(gState.headerText, gState.headerTextLength)).Append('\n');
  text.Append("bld: L64\n");
  text.Append("lbas: ").AppendDecimal(LastFailedAllocationSize.load()).Append('\n');
  text.Append('\n');
  for (const std::atomic<uint64_t>& number : CrashNumbers) {
    const uint64_t value = number.load(std::memory_order_relaxed);
    text.Append("exd: ").AppendHex16(value).Append(' ').AppendDecimal(value).Append('\n');
  }
  text.Append('\n');
  for (const CrashStringSlot& slot : CrashStrings) text.Append("esd: ").Append(slot.View()).Append('\n');
  text.Append("\n\n");
  return text.Length();
}

int WriteCrashReport(const char* path, const platform::CrashContext& context) noexcept {
  // No following a link planted at the report's name; an existing file is
  // truncated and made private as well.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno ? errno : EIO;
  int result = 0;
  if (fchmod(fd, 0600) != 0 || !platform::WriteCrashDump(fd, context) ||
      !platform::WriteAll(fd, kZeroBlock, sizeof kZeroBlock) ||
      !platform::WriteAll(fd, kMarkerBlock, sizeof kMarkerBlock)) {
    result = errno ? errno : EIO;
  } else {
    const size_t length = ComposeCrashReportText(gReportText, sizeof gReportText);
    if (!platform::WriteAll(fd, gReportText, length) || fsync(fd) != 0) result = errno ? errno : EIO;
  }
  close(fd);
  return result;
}

void OnTerminate() {
  void* reserve = gState.reserveBlock.load();
  if (!reserve) ForceCrash();
  std::exception_ptr current = std::current_exception();
  if (!current) ForceCrash();
  try {
    std::rethrow_exception(current);
  } catch (const std::bad_alloc&) {
    // The fatal message needs memory of its own.
    gState.reserveBlock.store(nullptr);
    ::operator delete(reserve);
    if (LastFailedAllocationSize.load() >= kHugeAllocationSize) ForceCrash();
    Application& app = GetApplication();
    app.SetFatalMessage(GetAppDisplayName(), kOutOfMemoryText);
    app.FatalMessage(Application::kFatalLogFile);
    app.ExitNow(kOutOfMemoryExitCode);
  } catch (...) {
  }
  ForceCrash();
}

}  // namespace bh
