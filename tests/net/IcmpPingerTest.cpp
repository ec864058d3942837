#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "net/icmp/IcmpPinger.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

// Runs `body` in a child process inside a network namespace of its own with
// only its loopback up. Answers the child's exit code, or -1 when no
// namespace can be made here.
int InOwnNetworkNamespace(int (*body)()) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0) _exit(77);
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) _exit(77);
    close(fd);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 77 ? -1 : WEXITSTATUS(status);
}

TEST(IcmpEchoTest, LoopbackAnswersInAnIsolatedNamespace) {
  const int code = InOwnNetworkNamespace([] {
    EchoResult v4 = SendIcmpEcho(PackedAddress(), ParseAddress("127.0.0.1", 0), 64);
    if (v4.time == 0 || (v4.time % 1000) != 1 || !v4.hop.empty()) return 1;
    // The source of the other family is left out.
    EchoResult mixed = SendIcmpEcho(ParseAddress("::1", 0), ParseAddress("127.0.0.1", 0), 64);
    if (mixed.time == 0) return 2;
    // Nothing routes beyond loopback here.
    if (SendIcmpEcho(PackedAddress(), ParseAddress("192.0.2.1", 0), 64).time != 0) return 3;
    if (SendIcmpEcho(PackedAddress(), std::string(5, '\1'), 64).time != 0) return 4;
    return 0;
  });
  if (code < 0) GTEST_SKIP() << "no network namespace can be made here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(code, 0);
}

class PingHostTest : public test::NetLoopTest {};

TEST_F(PingHostTest, CountedPingRepliesThenEnds) {
  std::vector<uint32_t> times;
  std::vector<uint32_t> done;
  PingHost(PackedAddress(), test::Loopback4(), 0, 2, [&](uint32_t time) { times.push_back(time); },
           [&](uint32_t code) {
             done.push_back(code);
             Quit();
           });
  RunLoop();
  EXPECT_EQ(times.size(), 2u);
  EXPECT_EQ(done, (std::vector<uint32_t>{0}));
}

TEST_F(PingHostTest, CancelledPingIsSilent) {
  int heard = 0;
  auto cancel = PingHost(PackedAddress(), test::Loopback4(), 0, 0, [&](uint32_t) { ++heard; },
                         [&](uint32_t) { ++heard; });
  cancel();
  cancel();  // harmless again
  Soon([this] { Quit(); });
  RunLoop();
  EXPECT_EQ(heard, 0);
}

TEST_F(PingHostTest, TraceEndsAtTheDestinationOrAfterTheMaximum) {
  std::vector<std::string> hops;
  std::vector<uint32_t> done;
  auto onHop = [&](const PackedAddress& hop) { hops.push_back(hop.empty() ? "-" : AddressToString(hop)); };
  auto onDone = [&](uint32_t code) {
    done.push_back(code);
    Quit();
  };
  // An address no echo can reach: every probe is unanswered.
  TraceRoute(PackedAddress(), std::string(5, '\1'), 2, onHop, onDone);
  RunLoop();
  EXPECT_EQ(hops, (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(done, (std::vector<uint32_t>{neterr::kMaxHopsExceeded}));

  if (SendIcmpEcho(PackedAddress(), test::Loopback4(), 64).time == 0) {
    GTEST_SKIP() << "no ICMP echo socket is allowed here";
  }
  hops.clear();
  done.clear();
  TraceRoute(PackedAddress(), test::Loopback4(), 0, onHop, onDone);
  RunLoop();
  EXPECT_EQ(hops, (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_EQ(done, (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace bh
