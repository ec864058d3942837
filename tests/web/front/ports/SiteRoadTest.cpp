// The whole road from server.txt and the site folders to a site's answer:
// the sites service makes the sites, the server settings make the
// listeners, and curl on loopback gets the site's redirect, the listener's
// 404, and follows a port moved in server.txt and a site folder added.
#include "tests/web/front/ports/PortsFixture.h"
#include "web/front/SitesService.h"

namespace bh::test {
namespace {

using namespace ports;

class SiteRoadTest : public LoopPeerTest {
 protected:
  SiteRoadTest() {
    SocketEventThread::StopSocketEventThreads();
    SetFileReadCaching(false);
    app = new RefCounted<RecordingApp>();
    appRef = InterfacePtr<IObj>(app->Identity());
    SetAppObject(appRef.Get());
    CastTo<IProp>(appRef.Get())->Set(Value(kConfigPath), Value(StringList(folder.Path({}))));
    SetClockStepFunction([] { return 10u; });
    folder.MakeFolder("0_settings");
    AddSiteFolder("a.test");
  }
  ~SiteRoadTest() override {
    if (ports) DestroyObject(ports.Get());
    if (sites) DestroyObject(sites.Get());
    SetSitesService(nullptr);
    SetPortsService(nullptr);
    ports = nullptr;
    sites = nullptr;
    SetAppObject(nullptr);
    appRef = nullptr;
    SetClockStepFunction(nullptr);
    while (App().TimedTaskCount() > 0 && App().RunDueTimedTask()) {
    }
    SocketEventThread::StopSocketEventThreads();
  }
  void AddSiteFolder(const std::string& name) {
    folder.MakeFolder(name);
    folder.MakeFolder(name + "/0_site");
    folder.MakeFolder(name + "/0_site/settings");
    folder.Write(name + "/0_site/settings/server.txt", "https_redir:1\n");
  }
  void Start() {
    sites = CreateObject(*ServiceRegistry::GetFactory(service::kSites),
                         MakePropertyMap(Value(kType), Value(SitesService::kTypeSites)), ConstructionStack{appRef});
    SetSitesService(sites.Get());
    ports = CreateObject(*ServiceRegistry::GetFactory(service::kPorts), MakePropertyMap(Value(kType), Value(kTypePorts)),
                         ConstructionStack{appRef});
    SetPortsService(ports.Get());
    CastTo<IProp>(sites.Get())->Set(Value(kRunning), Value(int32_t{1}));
    CastTo<IProp>(ports.Get())->Set(Value(kRunning), Value(int32_t{1}));
  }
  bool Listening(uint16_t port) {
    auto* list = CastTo<IChildList>(ports.Get());
    for (int32_t i = 0; i < list->Count(); ++i) {
      IObj* child = list->GetChild(static_cast<uint32_t>(i));
      if (CastTo<IProp>(child)->Get(Value(kEntry)).GetString() == ParseAddress("127.0.0.1", port)) {
        return static_cast<Listener*>(CastTo<IHTTPServerSocketUser>(child))->IsListening();
      }
    }
    return false;
  }
  bool SiteReady(size_t count) {
    auto* props = CastTo<IProp>(sites.Get());
    return CastTo<IChildList>(sites.Get())->Count() == static_cast<int32_t>(count) && props->Get(Value(HashName("ready"))).IsTrue();
  }
  // curl's status and redirect target.
  std::string Ask(uint16_t port, const std::string& host) {
    return RunPeer("/usr/bin/curl -s -o /dev/null --noproxy '*' -m 10 -w '%{http_code} %{redirect_url}' -H 'Host: " +
                                host + "' 'http://127.0.0.1:" + std::to_string(port) + "/page?x=1'");
  }

  TempFolder folder;
  RecordingApp* app = nullptr;
  InterfacePtr<IObj> appRef;
  InterfacePtr<IObj> sites;
  InterfacePtr<IObj> ports;
};

TEST_F(SiteRoadTest, FromTheFoldersToTheSitesAnswer) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  const uint16_t http = FreePort();
  const uint16_t https = FreePort();
  const std::string file = "listen:127.0.0.1\nupnp:0\nhttps_port:" + std::to_string(https) + "\nhttp_port:";
  folder.Write("0_settings/server.txt", file + std::to_string(http));
  Start();
  ASSERT_TRUE(Drive([&] { return SiteReady(1) && Listening(http); }, 60));
  // The site sends plain HTTP to HTTPS; a host no site has gets 404.
  EXPECT_EQ(Ask(http, "a.test"), "302 https://a.test:" + std::to_string(https) + "/page?x=1");
  EXPECT_EQ(Ask(http, "A.TEST:" + std::to_string(http)), "302 https://A.TEST:" + std::to_string(https) + "/page?x=1");
  EXPECT_EQ(Ask(http, "b.test"), "404 ");

  // A new site folder is served after the next scan and the next
  // application of the settings.
  AddSiteFolder("b.test");
  CastTo<IMsg>(sites.Get())->Handle(Value(HashName("reload")), Value());
  ASSERT_TRUE(Drive([&] { return SiteReady(2); }, 60));
  std::string answer;
  for (int round = 0; round < 10 && answer.rfind("302", 0) != 0; ++round) {
    Drive([] { return false; }, 2);
    answer = Ask(http, "b.test");
  }
  EXPECT_EQ(answer, "302 https://b.test:" + std::to_string(https) + "/page?x=1");

  // A port moved in server.txt moves the listener at the next application.
  const uint16_t moved = FreePort();
  folder.Write("0_settings/server.txt", file + std::to_string(moved));
  ASSERT_TRUE(Drive([&] { return Listening(moved); }, 60));
  EXPECT_FALSE(Listening(http));
  EXPECT_EQ(Ask(moved, "a.test"), "302 https://a.test:" + std::to_string(https) + "/page?x=1");
  EXPECT_EQ(Ask(http, "a.test"), "000 ");
}

}  // namespace
}  // namespace bh::test
