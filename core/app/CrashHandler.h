#pragma once
// The crash handler: every fatal condition of the process ends in one path
// that writes a crash report to the user's desktop, starts the program again
// with "-e" (which offers the report for upload) and ends the old process.
// Running out of memory is the exception: it ends with the fatal message
// "Out of memory!" and exit code 12, unless the failed request was huge.
//
// The report file ("<name>_crash_report.dat", mode 0600, since the crash
// slots may hold request text) holds a dump of the process (see
// platform/CrashDump.h), 512 zero bytes, 8 bytes 0xFF and a text block:
//   hdr: <header number> <header text>
//   bld: L64
//   lbas: <size of the last failed allocation>
//   (empty line)
//   16 x  exd: <crash number as 16 hex digits> <the same in decimal>
//   (empty line)
//   16 x  esd: <crash string>
//   (two empty lines)
//
// A process started with "-e" never restarts itself: its crashes go to the
// system's handling, and the report it offers stays as it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

namespace platform {
struct CrashContext;
}

inline constexpr char kCrashReportModeOption[] = "-e";
inline constexpr char kCrashReportSuffix[] = "_crash_report.dat";
inline constexpr char kOutOfMemoryText[] = "Out of memory!";
constexpr int32_t kOutOfMemoryExitCode = 12;
constexpr int32_t kCrashExitCode = -1;
// Failed requests of this size or more get a crash report, not the fatal
// message: they point at a fault rather than at a full machine.
constexpr uint64_t kHugeAllocationSize = 250'000'000;
constexpr uint32_t kCrashRestartWaitMs = 2000;

// Start-up hook 99: installs the signal handlers and the terminate handler
// and sets the reserve aside. Until the report is named, faults go to the
// system's handling.
void InstallCrashHandler();

void SetCrashReportHeader(std::string_view text, uint32_t number);
// A name that could leave the desktop folder (holding "/" or NUL, "." or
// "..") is refused and leaves reports off.
void SetCrashReportName(std::string_view name);
// The desktop folder, "/" and the report name; "/tmp" stands in for a
// missing desktop folder. Empty while no name is set.
std::string GetCrashReportPath();

// Writes a complete report to `path`; 0 on success, else the errno of the
// step that failed (the file may then remain, incomplete). Allocates
// nothing: callable from the signal handler.
int WriteCrashReport(const char* path, const platform::CrashContext& context) noexcept;
// Composes the text block into `buffer`, cut at its end; returns its length.
size_t ComposeCrashReportText(char* buffer, size_t capacity) noexcept;

// The terminate handler: an uncaught out-of-memory exception of an ordinary
// size ends the process with the fatal message; anything else crashes.
[[noreturn]] void OnTerminate();

}  // namespace bh
