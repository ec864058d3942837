// The crash handler: the report's text and file, and whole crashes in child
// processes of this binary, whose restart runs this binary once more.
#include "core/app/CrashHandler.h"

#include <algorithm>
#include <barrier>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <thread>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CrashChild.h"
#include "core/app/CrashSlots.h"
#include "core/app/ProcessEntry.h"
#include "core/app/ThreadPool.h"
#include "core/registry/AppIdentity.h"
#include "core/usage/CountingAllocator.h"
#include "platform/CrashDump.h"
#include "platform/CrashSignals.h"

namespace bh {
namespace {

using test::ChildResult;

constexpr char kRoleVariable[] = "BH_CRASH_ROLE";
constexpr char kReportName[] = "Brindlehost_crash_report.dat";

// Leaves the slots empty for the next test.
class CrashSlotsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& number : CrashNumbers) number.store(0);
    for (auto& text : CrashStrings) text.Clear();
  }
};

std::string ComposedText() {
  std::vector<char> buffer(64 * 1024);
  return std::string(buffer.data(), ComposeCrashReportText(buffer.data(), buffer.size()));
}

TEST_F(CrashSlotsTest, TheTextBlockListsHeaderSizesAndSlots) {
  SetCrashReportHeader("Brindlehost_1.25", 125);
  CrashNumbers[0] = 1'700'000'000;
  CrashNumbers[15] = ~uint64_t(0);
  CrashStrings[0] = "GET /index.html";
  CrashStrings[12] = "two\nlines";  // written as is: only ValueToDebugText cleans
  std::string expected = "hdr: 125 Brindlehost_1.25\nbld: L64\nlbas: " +
                         std::to_string(LastFailedAllocationSize.load()) + "\n\n";
  for (int i = 0; i < 16; ++i) {
    if (i == 0) expected += "exd: 000000006553f100 1700000000\n";
    else if (i == 15) expected += "exd: ffffffffffffffff 18446744073709551615\n";
    else expected += "exd: 0000000000000000 0\n";
  }
  expected += "\n";
  for (int i = 0; i < 16; ++i) {
    if (i == 0) expected += "esd: GET /index.html\n";
    else if (i == 12) expected += "esd: two\nlines\n";
    else expected += "esd: \n";
  }
  expected += "\n\n";
  EXPECT_EQ(ComposedText(), expected);
}

TEST_F(CrashSlotsTest, LongTextsAreCutNeverOverrun) {
  const std::string longText(5000, 'r');
  CrashStrings[3] = longText;
  EXPECT_EQ(CrashStrings[3].View(), longText.substr(0, CrashStringSlot::kCapacity));
  // A small buffer gets a cut text and not a byte more.
  char small[64];
  std::memset(small, 0x7E, sizeof small);
  EXPECT_EQ(ComposeCrashReportText(small, 40), 40u);
  EXPECT_EQ(std::string(small, 9), "hdr: 125 ");
  EXPECT_EQ(small[40], 0x7E);
}

TEST(CrashReportPath, IsTheNameOnTheDesktop) {
  SetCrashReportName(kReportName);
  EXPECT_EQ(GetCrashReportPath(), std::string(std::getenv("XDG_DESKTOP_DIR")) + "/" + kReportName);
  // Names that would leave the desktop turn reports off.
  for (const char* name : {"../x_crash_report.dat", "a/b", "..", ""}) {
    SetCrashReportName(name);
    EXPECT_EQ(GetCrashReportPath(), "") << name;
  }
  SetCrashReportName(kReportName);
}

uint64_t ReadLE(const std::string& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= uint64_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
  return value;
}

// Walks the dump's records; returns the offset after the end record, or 0.
size_t WalkDump(const std::string& file, std::vector<uint32_t>& types, std::string& maps) {
  if (file.compare(0, 8, std::string(platform::kCrashDumpMagic, 8)) != 0) return 0;
  size_t at = 8;
  for (int records = 0; records < 100 && at + 16 <= file.size(); ++records) {
    const uint32_t type = uint32_t(ReadLE(file, at, 4));
    const uint64_t length = ReadLE(file, at + 8, 8);
    if (at + 16 + length > file.size()) return 0;
    types.push_back(type);
    if (type == uint32_t(platform::CrashDumpRecord::Maps)) maps = file.substr(at + 16, length);
    at += 16 + length;
    if (type == 0) return at;
  }
  return 0;
}

TEST_F(CrashSlotsTest, TheReportFileIsDumpZerosMarkerAndTextAndPrivate) {
  SetCrashReportHeader("Brindlehost_1.25", 125);
  // Every slot full: the report's own buffer still holds the whole text.
  for (auto& text : CrashStrings) text = std::string(5000, 's');
  CrashStrings[0] = "GET /secret?token=1";
  const std::string folder = test::MakeTempFolder("report");
  const std::string path = folder + "/" + kReportName;
  // An earlier report readable by others is made private as well.
  { std::ofstream(path) << "old"; }
  chmod(path.c_str(), 0644);
  platform::CrashContext context;
  context.signal = SIGSEGV;
  ASSERT_EQ(WriteCrashReport(path.c_str(), context), 0);

  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string file = test::ReadFile(path);
  std::vector<uint32_t> types;
  std::string maps;
  const size_t dumpEnd = WalkDump(file, types, maps);
  ASSERT_GT(dumpEnd, 0u);
  EXPECT_EQ(types, (std::vector<uint32_t>{1, 2, 3, 4, 0}));
  EXPECT_NE(maps.find("[stack]"), std::string::npos);
  EXPECT_EQ(file.substr(dumpEnd, 512), std::string(512, '\0'));
  EXPECT_EQ(file.substr(dumpEnd + 512, 8), std::string(8, '\xFF'));
  EXPECT_EQ(file.substr(dumpEnd + 520), ComposedText());
}

TEST(CrashReportFile, ALinkAtTheReportNameIsNotFollowed) {
  const std::string folder = test::MakeTempFolder("report");
  const std::string target = folder + "/elsewhere.txt";
  { std::ofstream(target) << "keep"; }
  const std::string path = folder + "/" + kReportName;
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_NE(WriteCrashReport(path.c_str(), platform::CrashContext{}), 0);
  EXPECT_EQ(test::ReadFile(target), "keep");
}

// ---- children -----------------------------------------------------------

// What a crash restarts: records its arguments and inherited descriptors.
TEST(CrashRestart, Run) {
  const char* marker = std::getenv("BH_CRASH_MARKER");
  if (!marker) GTEST_SKIP() << "runs as a restart only";
  std::string line = "restarted";
  const std::string cmdline = test::ReadFile("/proc/self/cmdline");
  for (size_t at = cmdline.find('\0'); at != std::string::npos && at + 1 < cmdline.size();) {
    const size_t next = cmdline.find('\0', at + 1);
    line += " " + cmdline.substr(at + 1, next - at - 1);
    at = next;
  }
  // Descriptors beyond the standard three, with what they refer to; some
  // are this process's own or came from whoever started the test.
  line += " fds:";
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      const int fd = std::atoi(entry->d_name);
      if (entry->d_name[0] == '.' || fd <= 2 || fd == dirfd(dir)) continue;
      char target[256] = {};
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      if (readlink(link.c_str(), target, sizeof target - 1) < 0) continue;
      line += std::string(" ") + entry->d_name + "=" + target;
    }
    closedir(dir);
  }
  // The crashed process ran its handler with the fatal signals blocked; the
  // restart must not start with them blocked, or it could never report.
  std::ifstream status("/proc/self/status");
  std::string statusLine;
  while (std::getline(status, statusLine)) {
    if (statusLine.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long blocked = std::stoull(statusLine.substr(7), nullptr, 16);
    for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
      if (blocked >> (signo - 1) & 1) line += " blocked:" + std::to_string(signo);
    }
  }
  const int fd = open(marker, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  line += "\n";
  ASSERT_EQ(write(fd, line.data(), line.size()), ssize_t(line.size()));
  close(fd);
}

void NameReports() {
  SetAppInfo("Brindlehost", "Brindlehost", 1, 25, 1, "1.25", 125, {}, "", "", "");
  SetCrashReportHeader("Brindlehost_1.25", 125);
  SetCrashReportName(kReportName);
}

// Limits the address space to what is in use plus 64 MiB.
void LimitAddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string line;
  uint64_t kib = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) kib = std::stoull(line.substr(7));
  }
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = rlim_t((kib + 64 * 1024) * 1024);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}

// Recurses until the stack runs out (long before `depth` does); the work
// after the call keeps the compiler from turning it into a loop.
[[gnu::noinline]] int Overflow(const volatile char* previous, size_t depth) {
  volatile char frame[1024];
  frame[0] = char(previous ? previous[0] + 1 : 0);
  if (depth == 0) return frame[0];
  return Overflow(frame, depth - 1) + frame[1];
}

TEST(CrashChild, Run) {
  const char* roleText = test::ChildRole(kRoleVariable);
  if (!roleText) GTEST_SKIP() << "runs as a child of the crash tests only";
  const std::string role = roleText;
  test::EnterChildDesktop();
  if (role == "report-mode") CommandLineArguments().push_back("-e");
  InstallCrashHandler();
  if (role != "unnamed") NameReports();

  if (role == "oom" || role == "huge-oom") {
    // An ordinary request that a limited address space refuses, or one
    // beyond any address space (a limit would pass on to the restart).
    size_t size = size_t(1) << 48;
    if (role == "oom") {
      size = 100'000'000;
      LimitAddressSpace();
    }
    char* volatile block = new char[size];  // not caught: the terminate handler decides
    ADD_FAILURE() << "the allocation succeeded";
    delete[] block;
    return;
  }
  if (role == "uncaught") throw std::runtime_error("nobody catches this");
  if (role == "listening") {
    // A listening socket as the server opens its sockets: the restart must
    // not inherit it.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
  }
  if (role == "pool-overflow") {
    // A worker's stack overflows: the report needs the worker's own
    // alternate signal stack, as the faulting stack has no room left.
    ThreadPool pool(1);
    pool.Post([]() -> ThreadPool::Result {
      Overflow(nullptr, SIZE_MAX);
      return {};
    });
    for (int i = 0; i < 1000; ++i) usleep(10'000);
    ADD_FAILURE() << "the overflow did not end the process";
    return;
  }
  if (role == "two-threads") {
    std::barrier start(2);
    std::thread other([&] {
      start.arrive_and_wait();
      ForceCrash();
    });
    start.arrive_and_wait();
    ForceCrash();
  }
  ForceCrash();
}

size_t CountLines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

struct Crash {
  std::string desktop;
  std::string marker;
  ChildResult child;
  std::string Report() const { return test::ReadFile(desktop + "/" + kReportName); }
  bool HasReport() const { return test::FileExists(desktop + "/" + kReportName); }
  std::string Restarts() const { return test::ReadFile(marker); }
};

Crash RunCrash(const std::string& role, std::vector<std::string> extraEnvironment = {}) {
  Crash crash;
  crash.desktop = test::MakeTempFolder("desk") + "/Desktop";  // made by the crash
  crash.marker = crash.desktop + ".restarts";
  std::vector<std::string> environment =
      test::CrashChildEnvironment(kRoleVariable, role, crash.desktop, crash.marker);
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  crash.child = test::RunChild({"/proc/self/exe", "--gtest_filter=CrashChild.Run", "--gtest_catch_exceptions=0"},
                               environment);
  return crash;
}

TEST(Crash, AFaultWritesAPrivateReportAndRestartsWithE) {
  const Crash crash = RunCrash("crash");
  EXPECT_TRUE(crash.child.Exited(255)) << crash.child.Describe();
  const std::string report = crash.Report();
  EXPECT_EQ(report.compare(0, 8, std::string(platform::kCrashDumpMagic, 8)), 0);
  EXPECT_NE(report.find(std::string(8, '\xFF') + "hdr: 125 Brindlehost_1.25\nbld: L64\nlbas: 0\n"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(stat((crash.desktop + "/" + kReportName).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string restarts = crash.Restarts();
  EXPECT_EQ(restarts.rfind("restarted -e fds:", 0), 0u) << restarts;
  EXPECT_EQ(restarts.find("blocked:"), std::string::npos) << restarts;
  EXPECT_EQ(CountLines(restarts), 1u);
}

TEST(Crash, TheRestartInheritsNoListeningSocketAndNoReportFile) {
  const Crash crash = RunCrash("listening");
  EXPECT_TRUE(crash.child.Exited(255)) << crash.child.Describe();
  const std::string restarts = crash.Restarts();
  ASSERT_EQ(CountLines(restarts), 1u) << restarts;
  EXPECT_EQ(restarts.find("socket:"), std::string::npos) << restarts;
  EXPECT_EQ(restarts.find(kReportName), std::string::npos) << restarts;
  EXPECT_EQ(restarts.find("/maps"), std::string::npos) << restarts;
}

TEST(Crash, TwoThreadsFaultingAtOnceWriteOneReportAndRestartOnce) {
  const Crash crash = RunCrash("two-threads");
  EXPECT_TRUE(crash.child.Exited(255)) << crash.child.Describe();
  EXPECT_NE(crash.Report().find("\nbld: L64\n"), std::string::npos);
  EXPECT_EQ(CountLines(crash.Restarts()), 1u) << crash.Restarts();
}

TEST(Crash, AStackOverflowOnAPoolWorkerWritesAReport) {
  // The sanitizer's own alternate stacks would hide a worker without one.
  const Crash crash = RunCrash("pool-overflow", {"ASAN_OPTIONS=detect_leaks=0:use_sigaltstack=0"});
  EXPECT_TRUE(crash.child.Exited(255)) << crash.child.Describe();
  EXPECT_NE(crash.Report().find("\nbld: L64\n"), std::string::npos);
  EXPECT_EQ(CountLines(crash.Restarts()), 1u) << crash.Restarts();
}

// The system's handling: a signal death, or the sanitizer's report of it.
bool EndedBySystemHandling(const ChildResult& child) {
  if (child.Signalled()) return WTERMSIG(child.status) == SIGSEGV;
  return child.started && !child.Exited(255) && child.output.find("SEGV") != std::string::npos;
}

TEST(Crash, WithoutANameTheSystemHandlesTheFault) {
  const Crash crash = RunCrash("unnamed");
  EXPECT_TRUE(EndedBySystemHandling(crash.child)) << crash.child.Describe();
  EXPECT_FALSE(crash.HasReport());
  EXPECT_EQ(crash.Restarts(), "");
}

TEST(Crash, AnInstanceStartedWithENeverRestartsItself) {
  const Crash crash = RunCrash("report-mode");
  EXPECT_TRUE(EndedBySystemHandling(crash.child)) << crash.child.Describe();
  EXPECT_FALSE(crash.HasReport()) << "the report on offer stays as it is";
  EXPECT_EQ(crash.Restarts(), "");
}

TEST(Crash, AnUncaughtExceptionCrashes) {
  const Crash crash = RunCrash("uncaught");
  EXPECT_TRUE(crash.child.Exited(255)) << crash.child.Describe();
  EXPECT_TRUE(crash.HasReport());
  EXPECT_EQ(CountLines(crash.Restarts()), 1u);
}

TEST(Crash, RunningOutOfMemoryEndsWithTheFatalMessageAndCode12) {
  const Crash crash = RunCrash("oom", test::SanitizersAllowFailedAllocations());
  EXPECT_TRUE(crash.child.Exited(12)) << crash.child.Describe();
  EXPECT_NE(crash.child.output.find("Out of memory!\n"), std::string::npos);
  EXPECT_FALSE(crash.HasReport());
  EXPECT_EQ(crash.Restarts(), "");
  const std::string log = test::ReadFile(crash.desktop + "/Brindlehost_log.txt");
  EXPECT_NE(log.find("\r\n  Out of memory!\r\n"), std::string::npos) << log;
}

TEST(Crash, AHugeFailedRequestGetsAReport) {
  const Crash crash = RunCrash("huge-oom", test::SanitizersAllowFailedAllocations());
  EXPECT_TRUE(crash.child.Exited(255)) << crash.child.Describe();
  EXPECT_NE(crash.Report().find("\nlbas: 281474976710656\n"), std::string::npos);
  EXPECT_EQ(CountLines(crash.Restarts()), 1u);
}

}  // namespace
}  // namespace bh
