#include "services/ddns/DynamicDnsUpdater.h"

#include <chrono>

#include "core/time/Clock.h"
#include "net/http/HttpServerHandle.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

HttpWrapCancel WrapPlain(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  completion(0, WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket))));
  return [] {};
}

// An address-check service and an update service on loopback, driven with
// the manual clock one second at a time.
class DynamicDnsUpdaterTest : public test::NetLoopTest {
 protected:
  void SetUp() override {
    ListenResult listen = TcpListen(test::Loopback4());
    ASSERT_TRUE(listen.listener);
    base = "http://" + FormatEndpoint(listen.listener->GetLocalAddress());
    stop = StartHttpServer(
        listen.listener, WrapPlain,
        [this](HttpRequestHead head, HttpRespondFunction respond) {
          if (head.path == "/ip") {
            checkTimes.push_back(static_cast<uint32_t>(UnixTimeNow()));
            respond(200, {}, publicAddress + "\n", nullptr, nullptr);
          } else {
            updates.push_back(head.path);
            respond(200, {}, updateReply, nullptr, nullptr);
          }
        },
        nullptr, 1 << 16);
    updater.SetLogSink([this](const std::string& line) { log.push_back(line); });
    updater.SetSettingsLoader([this] {
      DdnsSettings settings;
      ParseDdnsFile(settings,
                    "ip_check_url_4: " + base + "/ip\nupdate_url_4: " + base + "/nic/update?host=h&token=T0KEN\n",
                    "", 0);
      return settings;
    });
  }
  void TearDown() override {
    updater.SetRunning(false);
    stop();
    Soon([this] { Quit(); });
    RunLoop();
  }

  // Runs the loop until no request is on the wire (bounded in real time).
  void Settle() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      Soon([this] { Quit(); });
      RunLoop();
    } while (updater.RequestInFlight() && std::chrono::steady_clock::now() < limit);
    ASSERT_FALSE(updater.RequestInFlight());
  }
  void RunSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock->AdvanceMilliseconds(1000);
      Settle();
    }
  }

  DynamicDnsUpdater updater;
  HttpServerStop stop;
  std::string base;
  std::string publicAddress = "93.184.216.34";
  std::string updateReply = "good 93.184.216.34";
  std::vector<uint32_t> checkTimes;
  std::vector<std::string> updates;
  std::vector<std::string> log;
};

TEST_F(DynamicDnsUpdaterTest, AnAddressChangeSendsOneUpdateAndChecksKeepTheirInterval) {
  updater.SetRunning(true);
  RunSeconds(20);
  // The first address learned is no change; the first pass is due anyway.
  EXPECT_EQ(AddressToString(updater.Address(DdnsFamily::V4)), "93.184.216.34");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], "/nic/update?host=h&token=T0KEN");
  EXPECT_EQ(updater.UpdateError(base + "/nic/update?host=h&token=T0KEN", DdnsFamily::V4), std::string());

  // Unchanged: checks go on, no update.
  RunSeconds(400);
  EXPECT_EQ(updates.size(), 1u);

  publicAddress = "93.184.216.35";
  RunSeconds(400);
  EXPECT_EQ(AddressToString(updater.Address(DdnsFamily::V4)), "93.184.216.35");
  EXPECT_EQ(updates.size(), 2u);

  // Checks never closer than the check interval (90 s after the previous
  // check, 120 s after a pass).
  ASSERT_GE(checkTimes.size(), 4u);
  for (size_t i = 1; i < checkTimes.size(); ++i) EXPECT_GT(checkTimes[i] - checkTimes[i - 1], 90u) << i;

  bool sawOk = false;
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("T0KEN"), std::string::npos) << line;
    EXPECT_EQ(line.find("token"), std::string::npos) << line;
    sawOk = sawOk || line == "DDNS IPv4 update OK at " + base + "/...";
  }
  EXPECT_TRUE(sawOk);
}

TEST_F(DynamicDnsUpdaterTest, AFailedUpdateIsRetriedAfterTheWaitAndLoggedOnce) {
  updateReply = "badauth";
  updater.SetRunning(true);
  RunSeconds(20);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updater.UpdateError(base + "/nic/update?host=h&token=T0KEN", DdnsFamily::V4),
            std::string("invalid username / password"));
  // A hard failure waits 300 s and is not logged again while it repeats.
  RunSeconds(290);
  EXPECT_EQ(updates.size(), 1u);
  RunSeconds(20);
  EXPECT_EQ(updates.size(), 2u);
  size_t errorLines = 0;
  for (const std::string& line : log) errorLines += line.rfind("DDNS IPv4 update error: ", 0) == 0;
  EXPECT_EQ(errorLines, 1u);
  updateReply = "nochg";
  RunSeconds(310);
  EXPECT_EQ(updater.UpdateError(base + "/nic/update?host=h&token=T0KEN", DdnsFamily::V4), std::string());
}

}  // namespace
}  // namespace bh
