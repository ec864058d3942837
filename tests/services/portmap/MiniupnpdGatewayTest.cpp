// The port-mapping clients and the manager against miniupnpd, the real
// gateway peer, in network namespaces that the test makes itself: the test
// binary runs again inside a fresh namespace (the LAN side, 10.77.0.2),
// whose default gateway is miniupnpd in a second namespace (10.77.0.1).
// Everything is stopped when the test ends, and every process started has
// a time limit of its own.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "services/portmap/NatPmpClient.h"
#include "services/portmap/PortMapper.h"
#include "services/portmap/UpnpActions.h"
#include "services/portmap/UpnpMapFlow.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

constexpr const char* kGatewayChildVariable = "BH_PORTMAP_GATEWAY_CHILD";
constexpr int kGatewaySeconds = 150;

std::string CaptureGatewayCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool HaveTools() {
  return std::system("(command -v miniupnpd && command -v upnpc && command -v nft && command -v ip && "
                     "command -v unshare && command -v nsenter && command -v timeout) >/dev/null 2>&1") == 0;
}

int ReadPid(const std::filesystem::path& file) {
  std::ifstream in(file);
  int pid = 0;
  in >> pid;
  return pid;
}

// The gateway's namespace and daemon, stopped however the test ends.
class GatewayNamespace {
 public:
  GatewayNamespace() {
    work_ = std::filesystem::temp_directory_path() / ("bh-portmap-" + std::to_string(getpid()));
    std::filesystem::create_directories(work_);
    const std::string script = std::string(std::getenv("BH_SOURCE_DIR") ? std::getenv("BH_SOURCE_DIR") : ".") +
                               "/tests/services/portmap/fixtures/gateway-up.sh";
    output_ = CaptureGatewayCommand("sh '" + script + "' '" + work_.string() + "' " + std::to_string(kGatewaySeconds));
    holder_ = ReadPid(work_ / "holder.pid");
    ready_ = holder_ > 0 && std::filesystem::exists(work_ / "miniupnpd.pid");
  }
  ~GatewayNamespace() {
    if (const int daemon = ReadPid(work_ / "miniupnpd.pid"); daemon > 0) kill(daemon, SIGTERM);
    if (holder_ > 0) kill(holder_, SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(work_, ignored);
  }
  bool Ready() const { return ready_; }
  const std::string& Output() const { return output_; }
  std::string Ruleset() const { return CaptureGatewayCommand("nsenter -t " + std::to_string(holder_) + " -n nft list ruleset"); }
  std::string Log() const {
    std::ifstream in(work_ / "miniupnpd.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path work_;
  std::string output_;
  int holder_ = 0;
  bool ready_ = false;
};

// The real main loop on the real clock: miniupnpd's timing is its own.
class GatewayLoopTest : public ::testing::Test {
 protected:
  GatewayLoopTest() { SocketEventThread::StopSocketEventThreads(); }
  ~GatewayLoopTest() override {
    ResetPortMapper();
    Turns();
    SocketEventThread::StopSocketEventThreads();
  }

  void Turns(int count = 3) {
    for (int i = 0; i < count; ++i) {
      PostTask(app.GetNormalQueue(), [this] { app.Quit(0); });
      app.RunStartupHooks();
      app.RunMainLoop();
    }
  }
  // Runs the loop until `done` holds, for at most `seconds` of real time.
  bool RunUntil(const std::function<bool()>& done, int seconds = 30) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      Turns(1);
      std::this_thread::yield();
    }
    return true;
  }
  PortMapLogSink Sink() {
    return [this](uint32_t level, PortMapText text) { log += std::to_string(level) + ": " + text() + "\n"; };
  }

  platform::MessageQueue messages;
  platform::TimerThread timers;
  Application app{messages, timers};
  test::Watchdog watchdog{messages, std::chrono::seconds(120)};
  ScopedNetworkApplication network{app};
  std::string log;
  const PackedAddress gateway = ParseAddress("10.77.0.1", 0);
  const PackedAddress local = ParseAddress("10.77.0.2", 0);
};

TEST_F(GatewayLoopTest, InsideTheNamespaces) {
  if (!std::getenv(kGatewayChildVariable)) GTEST_SKIP() << "runs only inside the namespace test";
  GatewayNamespace gw;
  ASSERT_TRUE(gw.Ready()) << gw.Output();

  // NAT-PMP: map, see the rule, unmap.
  std::optional<uint32_t> error;
  PortMapCancel op = NatPmpMap(gateway, kPortMapTcp, 8080, 898, Sink(), [&](uint32_t e) { error = e; });
  ASSERT_TRUE(RunUntil([&] { return error.has_value(); })) << log;
  EXPECT_EQ(*error, 0u) << log;
  EXPECT_NE(gw.Ruleset().find("dnat ip to 10.77.0.2:8080"), std::string::npos) << gw.Ruleset();
  EXPECT_NE(CaptureGatewayCommand("timeout 20 upnpc -l").find("8080->10.77.0.2:8080"), std::string::npos);
  error.reset();
  op = NatPmpUnmap(gateway, kPortMapTcp, 8080, Sink(), [&](uint32_t e) { error = e; });
  ASSERT_TRUE(RunUntil([&] { return error.has_value(); })) << log;
  EXPECT_EQ(*error, 0u) << log;
  EXPECT_EQ(gw.Ruleset().find("10.77.0.2:8080"), std::string::npos) << gw.Ruleset();

  // UPnP: discovery, description, AddPortMapping; then removal.
  error.reset();
  Value record;
  std::string description = "Brindlehost gateway test";
  op = UpnpMapPort(gateway, kPortMapUdp, 9000, 898, description, UpnpAddMode::RemoveFirst, Sink(),
                   [&](Value r, uint32_t e) {
                     record = std::move(r);
                     error = e;
                   });
  ASSERT_TRUE(RunUntil([&] { return error.has_value(); }, 40)) << log;
  ASSERT_EQ(*error, 0u) << log << gw.Log();
  EXPECT_EQ(record.GetMap().GetById(kUpnpRecordService).GetString(), "WANIPConnection:1");
  std::string listing = CaptureGatewayCommand("timeout 20 upnpc -l");
  EXPECT_NE(listing.find("UDP  9000->10.77.0.2:9000  'Brindlehost_gateway_test'"), std::string::npos) << listing;
  error.reset();
  op = UpnpUnmapPort(record, false, Sink(), [&](uint32_t e) { error = e; });
  ASSERT_TRUE(RunUntil([&] { return error.has_value(); })) << log;
  EXPECT_EQ(*error, 0u) << log;
  EXPECT_EQ(CaptureGatewayCommand("timeout 20 upnpc -l").find("9000->10.77.0.2"), std::string::npos);

  // Another host's mapping on the port is left alone: the addition is
  // refused as a conflict instead.
  CaptureGatewayCommand("timeout 20 upnpc -e other -a 10.77.0.3 7000 7000 TCP");
  ASSERT_NE(CaptureGatewayCommand("timeout 20 upnpc -l").find("7000->10.77.0.3:7000"), std::string::npos);
  error.reset();
  const std::string controlUrl = record.GetMap().GetById(kUpnpRecordUrl).GetString();
  op = UpnpAddPortMapping(controlUrl, local, "WANIPConnection:1", gateway, kPortMapTcp, 7000, 898, "mine",
                          UpnpAddMode::RemoveFirst, Sink(), [&](uint32_t e) { error = e; });
  ASSERT_TRUE(RunUntil([&] { return error.has_value(); })) << log;
  EXPECT_EQ(*error, neterr::kUpnpOperationFailed) << log;
  EXPECT_NE(CaptureGatewayCommand("timeout 20 upnpc -l").find("7000->10.77.0.3:7000"), std::string::npos);

  // The manager: a filed port is mapped by NAT-PMP, a withdrawn one unmapped.
  GetPortMapperServices().clockStepCount = [] { return 4u; };
  GetPortMapperServices().random = [] { return 0u; };
  std::string events;
  PortMapperHandle unsubscribe = AddPortMappingListener([&](uint32_t level, PortMapText text) {
    if (level <= 1) events += text() + "\n";
  });
  PortMapperHandle request = PortMapperStart(ParseAddress("10.77.0.2", 8081), kPortMapTcp);
  ASSERT_TRUE(RunUntil([&] {
    return events.find("NAT-PMP mapped TCP port 8081 on gateway 10.77.0.1") != std::string::npos;
  })) << events;
  EXPECT_NE(gw.Ruleset().find("dnat ip to 10.77.0.2:8081"), std::string::npos);
  request();
  ASSERT_TRUE(RunUntil([&] {
    return events.find("NAT-PMP unmapped TCP port 8081 on gateway 10.77.0.1") != std::string::npos;
  })) << events;
  EXPECT_EQ(gw.Ruleset().find("10.77.0.2:8081"), std::string::npos);
  unsubscribe();
}

TEST(PortMapGatewayTest, MiniupnpdInNetworkNamespaces) {
  if (!HaveTools()) GTEST_SKIP() << "miniupnpd, miniupnpc, nftables, iproute2 or util-linux is not installed";
  if (geteuid() != 0 || std::system("unshare -n true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "network namespaces cannot be made here (needs root)";
  }
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string out = CaptureGatewayCommand(std::string("unshare -n env ") + kGatewayChildVariable + "=1 timeout 170 '" + self +
                                  "' --gtest_filter=GatewayLoopTest.InsideTheNamespaces");
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace bh
