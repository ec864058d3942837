// The counting allocator. The modes are fixed for a process by the marker
// files beside its executable, so the header and checks modes run in child
// processes of a link to this binary in a folder holding the marker.
#include "core/usage/CountingAllocator.h"

#include <cstring>
#include <fcntl.h>
#include <map>
#include <new>
#include <set>
#include <string>
#include <sys/sendfile.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CrashChild.h"
#include "core/app/CrashHandler.h"
#include "core/usage/UsageCounters.h"

namespace bh {
namespace {

using test::ChildResult;

constexpr char kRoleVariable[] = "BH_ALLOC_ROLE";

// Sets the thread's tag for a test and puts "none" back afterwards.
struct TagScope {
  TagScope(uint8_t category, uint8_t subcategory) { SetUsageTag(category, subcategory); }
  ~TagScope() { SetUsageTag(kNoUsageTag, kNoUsageTag); }
};

uint64_t Live(uint8_t slot) { return gAllocationCounters.liveBytes[slot].load(); }
uint64_t LiveBlocks(uint8_t slot) { return gAllocationCounters.liveBlocks[slot].load(); }

bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// ---- children -----------------------------------------------------------

TEST(AllocatorChild, Headers) {
  const char* role = test::ChildRole(kRoleVariable);
  if (!role || std::string(role) != "headers") GTEST_SKIP() << "runs as a child of the allocator tests only";
  ASSERT_EQ(GetAllocatorMode(), AllocatorMode::Headers);
  EXPECT_TRUE(UsageTagsOn()) << "a marker file switches usage tags on";

  for (size_t size : {0, 1, 8, 15, 16, 24, 100, 4096}) {
    void* p = ::operator new[](size);
    EXPECT_TRUE(Aligned16(p)) << size;
    ::operator delete[](p);
  }

  {
    TagScope tag(3, 5);
    const uint64_t live3 = Live(3), live53 = Live(53), blocks3 = LiveBlocks(3), blocks53 = LiveBlocks(53);
    void* p = ::operator new(100);
    EXPECT_EQ(Live(3), live3 + 120);
    EXPECT_EQ(Live(53), live53 + 120);
    EXPECT_EQ(LiveBlocks(3), blocks3 + 1);
    EXPECT_EQ(LiveBlocks(53), blocks53 + 1);
    EXPECT_GE(gAllocationCounters.peakLiveBytes[53].load(), Live(53));
    EXPECT_EQ(BlockHeaderWord(p), 100u | (uint64_t(3) << 48) | (uint64_t(5) << 56));
    // Released elsewhere under another tag: charged back to the allocating
    // code's slots.
    const uint64_t live9 = Live(9), live145 = Live(145);
    std::thread([p] {
      SetUsageTag(9, 1);
      ::operator delete(p);
    }).join();
    EXPECT_EQ(Live(3), live3);
    EXPECT_EQ(Live(53), live53);
    EXPECT_EQ(LiveBlocks(53), blocks53);
    EXPECT_EQ(Live(9), live9);
    EXPECT_EQ(Live(145), live145);
    EXPECT_GE(gAllocationCounters.peakLiveBytes[53].load(), live53 + 120) << "a release leaves the peak";
  }
  {
    TagScope tag(3, kNoUsageTag);
    const uint64_t live3 = Live(3), live48 = Live(48);
    void* p = ::operator new(8);
    EXPECT_EQ(Live(3), live3 + 28);
    EXPECT_EQ(Live(48), live48) << "no pair slot without a subcategory";
    ::operator delete(p);
  }
  // Size plus header overflowing: refused, never a short block.
  volatile size_t tooLarge = SIZE_MAX - 8;
  EXPECT_THROW(::operator delete(::operator new(tooLarge)), std::bad_alloc);
  EXPECT_EQ(LastFailedAllocationSize.load(), uint64_t(tooLarge));
  volatile size_t beyondHeader = kMaxHeaderSize + 1;
  EXPECT_EQ(::operator new[](beyondHeader, std::nothrow), nullptr);
  EXPECT_EQ(LastFailedAllocationSize.load(), kMaxHeaderSize + 1);
  {
    // Work that frees what it made leaves the live figures where they were.
    TagScope tag(7, 2);
    const uint64_t before = Live(7), blocksBefore = LiveBlocks(114);
    {
      std::vector<std::string> texts;
      std::map<int, std::string> table;
      for (int i = 0; i < 200; ++i) {
        texts.push_back(std::string(size_t(i) * 3, 'x'));
        table[i] = texts.back();
      }
      EXPECT_GT(Live(7), before);
    }
    EXPECT_EQ(Live(7), before);
    EXPECT_EQ(LiveBlocks(114), blocksBefore);
  }
}

TEST(AllocatorChild, Checks) {
  const char* role = test::ChildRole(kRoleVariable);
  if (!role || std::string(role) != "checks") GTEST_SKIP() << "runs as a child of the allocator tests only";
  ASSERT_EQ(GetAllocatorMode(), AllocatorMode::Checks);

  // Size 0: a distinct pointer, and the tail guard starts right at it.
  auto* a = static_cast<uint8_t*>(::operator new(0));
  auto* b = static_cast<uint8_t*>(::operator new(0));
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_TRUE(Aligned16(a));
  EXPECT_EQ(BlockHeaderWord(a) & kMaxHeaderSize, 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], kTailGuardByte);
  ::operator delete(a);
  ::operator delete(b);

  TagScope tag(7, 3);
  const uint64_t live = Live(7), blocks = LiveBlocks(115);
  auto* p = static_cast<uint8_t*>(::operator new(16));
  EXPECT_TRUE(Aligned16(p));
  for (int i = -8; i < 0; ++i) EXPECT_EQ(p[i], kLeadGuardByte) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], kFreshFillByte) << i;
  for (int i = 16; i < 20; ++i) EXPECT_EQ(p[i], kTailGuardByte) << i;
  EXPECT_EQ(Live(7), live + 36);
  ::operator delete(p);
  EXPECT_EQ(Live(7), live);
  EXPECT_EQ(LiveBlocks(115), blocks);
}

// Damages a guard of a block and releases it: the release crashes the
// process with the block's header in crash number 0.
TEST(AllocatorChild, Overrun) {
  const char* role = test::ChildRole(kRoleVariable);
  if (!role || std::string(role).rfind("overrun:", 0) != 0) GTEST_SKIP() << "runs as a child only";
  const int offset = std::stoi(std::string(role).substr(8));
  test::EnterChildDesktop();
  InstallCrashHandler();
  SetCrashReportHeader("Brindlehost_1.25", 125);
  SetCrashReportName("Brindlehost_crash_report.dat");
  auto* p = static_cast<char*>(::operator new[](16));
  volatile int at = offset;
  p[at] = 0x55;
  ::operator delete[](p);
  ADD_FAILURE() << "the damaged block was released without a crash";
}

TEST(AllocatorChild, SanitizerOverflow) {
  const char* role = test::ChildRole(kRoleVariable);
  if (!role || std::string(role) != "sanitizer") GTEST_SKIP() << "runs as a child only";
  test::EnterChildDesktop();  // the sanitizer ends the process
  char* p = new char[16];
  volatile int at = 16;
  p[at] = 1;
  delete[] p;
}

// ---- parent side ---------------------------------------------------------

// A link to this binary (a copy where linking fails) in a fresh folder that
// holds `marker`.
std::string BinaryBesideMarker(const char* marker) {
  const std::string folder = test::MakeTempFolder("alloc");
  if (folder.empty()) return {};
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  self[length] = '\0';
  const std::string binary = folder + "/test_core";
  if (link(self, binary.c_str()) != 0) {
    const int in = open(self, O_RDONLY | O_CLOEXEC);
    const int out = open(binary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0700);
    struct stat status {};
    bool copied = in >= 0 && out >= 0 && fstat(in, &status) == 0;
    for (off_t left = status.st_size; copied && left > 0;) {
      const ssize_t sent = sendfile(out, in, nullptr, size_t(left));
      if (sent <= 0) copied = false;
      else left -= sent;
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (!copied) return {};
  }
  const int markerFd = open((folder + "/" + marker).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (markerFd < 0) return {};
  close(markerFd);
  return binary;
}

ChildResult RunBeside(const char* marker, const std::string& filter, std::vector<std::string> environment) {
  const std::string binary = BinaryBesideMarker(marker);
  if (binary.empty()) return {};
  return test::RunChild({binary, "--gtest_filter=" + filter}, environment);
}

TEST(CountingAllocator, PlainBlocksAreAlignedAndDistinct) {
  // Unless someone put a marker beside the test binary.
  if (GetAllocatorMode() != AllocatorMode::Plain) GTEST_SKIP() << "a marker file switched the mode";
  for (size_t size : {0, 1, 8, 24, 100}) {
    void* p = ::operator new(size);
    EXPECT_TRUE(Aligned16(p)) << size;
    ::operator delete(p);
  }
  void* a = ::operator new(0);
  void* b = ::operator new(0);
  EXPECT_NE(a, b);
  ::operator delete(a);
  ::operator delete(b);
  // A null release touches nothing.
  const uint64_t live = Live(0);
  ::operator delete(nullptr);
  EXPECT_EQ(Live(0), live);
}

TEST(CountingAllocator, CountsAllocationsPerTagOnlyWhileCounting) {
  TagScope tag(3, 5);
  UsageTable& bytes = gAllocationCounters.bytesSinceSample;
  UsageTable& count = gAllocationCounters.allocationsSinceSample;
  // Calls of the operators themselves: a new-expression whose block is
  // never used may be left out by the optimiser.
  SetUsageCounting(false);
  uint64_t b3 = bytes[3].load(), b53 = bytes[53].load();
  ::operator delete[](::operator new[](100));
  EXPECT_EQ(bytes[3].load(), b3);
  EXPECT_EQ(bytes[53].load(), b53);

  SetUsageCounting(true);
  b3 = bytes[3].load();
  b53 = bytes[53].load();
  const uint64_t c53 = count[53].load();
  ::operator delete(::operator new(100));
  SetUsageCounting(false);
  EXPECT_EQ(bytes[3].load(), b3 + 100);
  EXPECT_EQ(bytes[53].load(), b53 + 100);
  EXPECT_EQ(count[53].load(), c53 + 1);
  if (GetAllocatorMode() == AllocatorMode::Plain) {
    EXPECT_EQ(gAllocationCounters.liveBytes[53].load(), 0u) << "no live figures without headers";
  }
}

TEST(CountingAllocator, HeaderModeChargesLiveFiguresToTheAllocatingTag) {
  const ChildResult child = RunBeside(kMemoryProfilingMarker, "AllocatorChild.Headers",
                                      {std::string(kRoleVariable) + "=headers"});
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(child.Exited(0)) << child.Describe();
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(CountingAllocator, ChecksModeGuardsAndFillsBlocks) {
  const ChildResult child =
      RunBeside(kMemoryChecksMarker, "AllocatorChild.Checks", {std::string(kRoleVariable) + "=checks"});
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(child.Exited(0)) << child.Describe();
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(CountingAllocator, ChecksModeCrashesOnADamagedGuard) {
  // One byte past the end, and one byte before the start.
  for (int offset : {16, -1}) {
    const std::string desktop = test::MakeTempFolder("desk");
    const std::string marker = desktop + "/restarted.txt";
    const ChildResult child =
        RunBeside(kMemoryChecksMarker, "AllocatorChild.Overrun",
                  test::CrashChildEnvironment(kRoleVariable, "overrun:" + std::to_string(offset), desktop, marker));
    ASSERT_TRUE(child.started);
    EXPECT_TRUE(child.Exited(255)) << offset << " " << child.Describe();
    const std::string report = test::ReadFile(desktop + "/Brindlehost_crash_report.dat");
    // The header of a 16-byte block of a thread without a tag.
    EXPECT_NE(report.find("exd: ffff000000000010 18446462598732840976\n"), std::string::npos) << offset;
    EXPECT_NE(test::ReadFile(marker).find("restarted -e"), std::string::npos) << offset;
  }
}

#if defined(__SANITIZE_ADDRESS__)
TEST(CountingAllocator, TheAddressSanitizerStillSeesOverflowsOfNewBlocks) {
  // In the header modes an overflow lands in the allocator's own guard.
  if (GetAllocatorMode() != AllocatorMode::Plain) GTEST_SKIP() << "a marker file switched the mode";
  const ChildResult child = test::RunSelf("AllocatorChild.SanitizerOverflow", {std::string(kRoleVariable) + "=sanitizer"});
  ASSERT_TRUE(child.started);
  EXPECT_FALSE(child.Exited(0));
  EXPECT_NE(child.output.find("heap-buffer-overflow"), std::string::npos) << child.output;
}
#endif

}  // namespace
}  // namespace bh
