#include "app/startup/UpdateCheck.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "app/AppObject.h"
#include "app/settings/AppSettingDefinitions.h"
#include "base/settings/AppSettings.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/RootObject.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "net/route/RoutedConnection.h"
#include "tests/files/system/AppLoop.h"
#include "tests/net/http/client/ClientTestSupport.h"
#include "services/ServiceIds.h"

namespace bh {
namespace {

using test::AppLoop;
using test::ScriptedServer;
using test::SeenRequest;

constexpr uint64_t kNow = 1'800'000'000;

class UpdateCheckTest : public ::testing::Test {
 protected:
  // The process's settings objects live as long as the process: make them
  // before the first test counts the live objects, so that it is not taken
  // for their owner.
  static void SetUpTestSuite() {
    SetProgramIdentity();
    CreateSettingsObjects();
    DefineAppSettings();
  }
  void SetUp() override {
    SetProgramIdentity();
    CreateSettingsObjects();
    DefineAppSettings();
    app = new RefCounted<AppObject>();
    holder = InterfacePtr<IObj>(app->Identity());
    UpdateCheck::Environment env;
    env.now = [] { return kNow; };
    env.random = [] { return 0u; };
    env.tickRandom = [] { return 0u; };
    env.baseAddress = [this] { return base; };
    env.showUpdateWindow = [this] { ++windows; };
    app->GetUpdateCheck().SetEnvironment(env);
  }
  void TearDown() override { SetPortsService(nullptr); }

  Value Status() { return app->Get(Value(app_key::kUpdateStatus)); }
  // The error text a failed check leaves, or "".
  std::string ErrorText() {
    const Value status = Status();
    return status.Type() == ValueType::Function ? status.GetFunction()(Value()).GetString() : "";
  }
  // Starts a check and runs the loop until it has ended (status empty or an
  // error).
  void RunCheck() {
    app->Set(Value(app_key::kUpdateStatus), Value(int32_t{1}));
    std::function<void()> poll;
    poll = [&] {
      if (!app->GetUpdateCheck().InFlight()) {
        AppLoop::Stop();
        return;
      }
      GetApplication().ScheduleAt(MonotonicNanoseconds() + 5'000'000, poll);
    };
    poll();
    AppLoop().Run(std::chrono::seconds(60));
  }

  RefCounted<AppObject>* app = nullptr;
  InterfacePtr<IObj> holder;
  std::string base;
  int windows = 0;
};

ScriptedServer::Answer Reply(const std::string& status, const std::string& body) {
  return {"HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
}

TEST_F(UpdateCheckTest, RequestPathHeadersAndTheMarker) {
  std::string answer;
  ScriptedServer server([&](const SeenRequest&) { return Reply("200 OK", answer); });
  // Every trailing slash goes before the version path.
  base = "http://127.0.0.1:" + std::to_string(server.Port()) + "//";
  answer = "news: update_available!";
  RunCheck();
  ASSERT_EQ(server.Requests().size(), 1u);
  const SeenRequest request = server.Requests()[0];
  EXPECT_EQ(request.head.substr(0, request.head.find("\r\n")), "GET /1.25.1/check HTTP/1.1");
  const std::string lines = request.head + "\r\n";
  EXPECT_NE(lines.find("\r\nUser-Agent: Brindlehost/1.25-L64\r\n"), std::string::npos) << request.head;
  EXPECT_NE(lines.find("\r\nAccept-Encoding: gzip\r\n"), std::string::npos) << request.head;
  EXPECT_TRUE(Status().IsEmpty());
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(GetSetting(app_setting::kLastCheckForUpdate).ToUInt64Or(0), kNow);

  answer = "UPDATE_AVAILABLE in other letters is no marker";
  RunCheck();
  EXPECT_TRUE(Status().IsEmpty());
  EXPECT_EQ(windows, 1);
}

TEST_F(UpdateCheckTest, FailuresLeaveTheirTextInTheStatus) {
  std::string status = "204 No Content";
  std::string body;
  ScriptedServer server([&](const SeenRequest&) { return Reply(status, body); });
  base = "http://127.0.0.1:" + std::to_string(server.Port());
  RunCheck();
  EXPECT_EQ(ErrorText(), "HTTP error code 204");

  // A reply that announces more than the limit is refused at its first piece.
  status = "200 OK";
  body = std::string(kUpdateReplyLimit, 'x');
  RunCheck();
  EXPECT_EQ(ErrorText(), "server reply overflow");
  EXPECT_EQ(windows, 0);

  base = "";
  RunCheck();
  EXPECT_EQ(ErrorText(), "Error checking for updates: Internal error 32e");
  // A failed check moved the last check five days back.
  EXPECT_EQ(GetSetting(app_setting::kLastCheckForUpdate).ToUInt64Or(0), kNow - 432'000);
}

TEST_F(UpdateCheckTest, TheCheckFollowsTheConfiguredProxy) {
  if (access("/usr/bin/tinyproxy", X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
  const uint16_t proxyPort = PackedPort(test::ClosedLoopbackPort());
  const std::string folder = std::getenv("HOME");
  const std::string configPath = folder + "/update-proxy.conf";
  std::ofstream(configPath) << "Port " << proxyPort
                            << "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Critical\n";
  FILE* started = popen(("timeout 120 /usr/bin/tinyproxy -d -c " + configPath + " >/dev/null 2>&1 & echo $!").c_str(), "r");
  ASSERT_NE(started, nullptr);
  int pid = 0;
  if (fscanf(started, "%d", &pid) != 1) pid = 0;
  pclose(started);
  bool listening = false;
  for (int i = 0; i < 200 && !listening; ++i) {
    listening = static_cast<bool>(test::ConnectBlocking(test::Loopback4(proxyPort)));
    if (!listening) usleep(25000);
  }
  ASSERT_TRUE(listening) << "tinyproxy did not start";

  ScriptedServer server([&](const SeenRequest&) { return Reply("200 OK", "up to date"); });
  base = "http://127.0.0.1:" + std::to_string(server.Port());
  // The ports service's proxy settings decide the route.
  PropertyMap properties;
  properties.Set(Value(kTypeKey), Value(kPropertyObjectType));
  InterfacePtr<IObj> ports =
      CreateObject(*ServiceRegistry::GetFactory(service::kRoot), std::move(properties), ConstructionStack());
  PropertyMap route;
  route.Set(Value(kRouteProtocolKey), Value(kProxyHttp));
  route.Set(Value(kRouteAddressKey), Value("127.0.0.1"));
  route.Set(Value(kRoutePortKey), Value(uint32_t{proxyPort}));
  CastTo<IProp>(ports.Get())->Set(Value(ids::kOutProxy), Value(route));
  SetPortsService(ports.Get());
  RunCheck();
  if (pid > 0) kill(pid, SIGTERM);
  EXPECT_TRUE(Status().IsEmpty()) << ErrorText();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Path(), "/1.25.1/check");
}

TEST_F(UpdateCheckTest, TheScheduleChecksOnlyAfterAWeek) {
  base = "";  // a started check fails at once, which shows that it started
  const struct {
    int64_t age;
    bool checks;
    uint64_t lastAfter;
  } cases[] = {
      {604'800, false, kNow - 604'800},
      {604'801, true, kNow - 432'000},
      {-86'401, false, kNow},  // the clock went back more than a day
      {-86'400, false, kNow + 86'400},
  };
  for (const auto& c : cases) {
    app->Set(Value(app_key::kUpdateStatus), Value());
    SetSetting(Value(app_setting::kLastCheckForUpdate), Value(uint32_t(int64_t(kNow) - c.age)));
    app->GetUpdateCheck().Tick();
    EXPECT_EQ(!ErrorText().empty(), c.checks) << c.age;
    EXPECT_EQ(GetSetting(app_setting::kLastCheckForUpdate).ToUInt64Or(0), c.lastAfter) << c.age;
  }
  // Off: no check, whatever the age.
  app->Set(Value(app_key::kUpdateStatus), Value());
  SetSetting(Value(app_setting::kCheckForUpdates), Value(int32_t{0}));
  SetSetting(Value(app_setting::kLastCheckForUpdate), Value(uint32_t{0}));
  app->GetUpdateCheck().Tick();
  EXPECT_TRUE(Status().IsEmpty());
  app->CancelPendingWork();
}

}  // namespace
}  // namespace bh
