#include "services/ddns/DynamicDnsUpdater.h"

#include <chrono>
#include <fstream>
#include <set>

#include "core/app/ProcessEntry.h"
#include "core/object/IChildList.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/IEventLog.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/path/ComponentPath.h"
#include "files/whole/FileReadCache.h"
#include "net/http/HttpServerHandle.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "tests/core/ChildProcess.h"
#include "tests/files/system/AppLoop.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

HttpWrapCancel DdnsWrapPlain(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  completion(0, WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket))));
  return [] {};
}

// The application object: holds the configuration path and keeps the log.
class DdnsTestApp : public ObjectImpl<ContainerObjectBase, IEventLog> {
 public:
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Log(uint32_t, TextFunction text) override { lines.push_back(text()); }
  void AddListener(IEventLogListener*) override {}
  uint32_t RemoveListener(IEventLogListener*) override { return 0; }
  std::vector<std::string> GetLines() override { return lines; }
  uint32_t GetMaxLines() override { return 0; }
  uint32_t GetLevel() override { return 1; }
  uint32_t GetLogId() override { return 0; }
  uint32_t Clear() override { return static_cast<uint32_t>(std::exchange(lines, {}).size()); }
  std::vector<std::string> lines;
};

Value DdnsKey(const char* name) { return Value(HashName(name)); }

// The updater as the program makes it (through the "ddns" factory, owned by
// the application object), a configuration folder with ddns.txt files, a
// sites service with one site, and an address-check and an update service
// on loopback; the manual clock is moved one second at a time.
class DynamicDnsUpdaterTest : public test::NetLoopTest {
 protected:
  void SetUp() override {
    ListenResult listen = TcpListen(test::Loopback4());
    ASSERT_TRUE(listen.listener);
    base = "http://" + FormatEndpoint(listen.listener->GetLocalAddress());
    stop = StartHttpServer(
        listen.listener, DdnsWrapPlain,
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
    // An edited ddns.txt is read again at the next reload.
    SetFileReadCaching(false);
    config = test::MakeTempFolder("ddns");
    CreatedObject made = MakeObject<DdnsTestApp>(PropertyMap(), ConstructionStack());
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack());
    appObject = made.object;
    log = &static_cast<DdnsTestApp*>(CastTo<IEventLog>(appObject.Get()))->lines;
    SetAppObject(appObject.Get());
    CastTo<IProp>(appObject.Get())->Set(Value(HashName("config_path")), Value(StringList(SplitPath(config))));
    sites = ContainerObject::Create(PropertyMap(), ConstructionStack());
    SetSitesService(sites.Get());
    PropertyMap siteProps;
    siteProps.Set(DdnsKey("name"), Value("site1"));
    siteProps.Set(DdnsKey("ipmode"), Value(int32_t{0}));
    site = ContainerObject::Create(std::move(siteProps), ConstructionStack{sites});
    WriteFile("0_settings/ddns.txt", "ip_check_url_4: " + base + "/ip\n");
    WriteFile("site1/0_site/settings/ddns.txt", "update_url_4: " + base + "/nic/update?host=h&token=T0KEN\n");

    PropertyMap props;
    props.Set(Value(kTypeKey), Value(service::kDdns));
    props.Set(DdnsKey("name"), Value(service::kDdns));
    object = CreateObject(*ServiceRegistry::GetFactory(service::kDdns), props, ConstructionStack{appObject});
    ASSERT_TRUE(object);
    updater = static_cast<DynamicDnsUpdater*>(object->Cast(ddns::kUpdaterClassId));
    SetDdnsService(object.Get());
    SteadyClock();
  }
  void TearDown() override {
    SetDdnsService(nullptr);
    if (object) DestroyObject(object.Get());
    object = nullptr;
    stop();
    Soon([this] { Quit(); });
    RunLoop();
    DestroyObject(site.Get());
    SetSitesService(nullptr);
    DestroyObject(sites.Get());
    SetAppObject(nullptr);
    DestroyObject(appObject.Get());
    (void)system(("rm -rf '" + config + "'").c_str());
  }

  void WriteFile(const std::string& relative, const std::string& text) {
    const std::string path = config + "/" + relative;
    (void)system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str());
    std::ofstream(path) << text;
  }
  // Samples a steadily advancing wall clock, as the program's clock sampler
  // does from start-up on.
  void SteadyClock() {
    for (int i = 0; i < 14; ++i) {
      clock->AdvanceMilliseconds(1000);
      ClockStepCount();
    }
  }
  IProp& Updater() { return *CastTo<IProp>(object.Get()); }
  void SetRunning(bool on) { Updater().Set(DdnsKey("running"), on ? Value(int32_t{1}) : Value()); }
  Value Message(const char* name, const Value& argument) {
    return CastTo<IMsg>(object.Get())->Handle(DdnsKey(name), argument);
  }
  IProp* Child(size_t index) {
    std::vector<IObj*> urls = updater->UpdateUrls();
    return index < urls.size() ? CastTo<IProp>(urls[index]) : nullptr;
  }
  const PropertyMap& SiteStatus4() { return CastTo<IProp>(site.Get())->GetRef(DdnsKey("ddns_status4")).GetMap(); }

  // Runs the loop until no request is on the wire (bounded in real time).
  void Settle() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      Soon([this] { Quit(); });
      RunLoop();
      // File reads answer on the program's main application.
      test::Drain();
    } while (updater->RequestInFlight() && std::chrono::steady_clock::now() < limit);
    ASSERT_FALSE(updater->RequestInFlight());
  }
  // `jump`: the wall clock also leaps ahead each second, as after a sleep.
  void RunSeconds(int seconds, uint64_t jump = 0) {
    for (int i = 0; i < seconds; ++i) {
      if (jump) clock->SetWallSeconds(UnixTimeNow() + jump);
      // A hair over a second: the monotonic clock never reads the same
      // twice, so a task armed for "a second from now" falls due just past
      // the whole second.
      clock->AdvanceMilliseconds(1001);
      // What fell due runs in this second, before the loop is asked to
      // stop; the loop then carries the requests it started.
      for (int k = 0; k < 100 && app.RunDueTimedTask(); ++k) {
      }
      Settle();
    }
  }
  std::string UpdateUrl() const { return base + "/nic/update?host=h&token=T0KEN"; }

  InterfacePtr<IObj> appObject;
  InterfacePtr<IObj> sites;
  InterfacePtr<IObj> site;
  std::vector<InterfacePtr<IObj>> extraSites;
  InterfacePtr<IObj> object;
  DynamicDnsUpdater* updater = nullptr;
  std::vector<std::string>* log = nullptr;
  std::string config;
  HttpServerStop stop;
  std::string base;
  std::string publicAddress = "93.184.216.34";
  std::string updateReply = "good 93.184.216.34";
  std::vector<uint32_t> checkTimes;
  std::vector<std::string> updates;
};

TEST_F(DynamicDnsUpdaterTest, AnAddressChangeSendsOneUpdateAndChecksKeepTheirInterval) {
  EXPECT_TRUE(Updater().Get(DdnsKey("check4")).IsEmpty()) << "no check URL before the first reload";
  SetRunning(true);
  // While the check waits to be sent it shows as running, not as failed.
  bool sawChecking = false;
  for (int i = 0; i < 20 && !sawChecking; ++i) {
    RunSeconds(1);
    const PropertyMap check = Updater().Get(DdnsKey("check4")).GetMap();
    if (check.GetByName("updating") == Value(int32_t{1})) {
      sawChecking = true;
      EXPECT_EQ(check.GetByName("last_error"), Value(std::string()));
      EXPECT_EQ(check.GetByName("last_error_time"), Value(uint64_t{0}));
      EXPECT_EQ(check.GetByName("url"), Value(base + "/ip"));
    }
  }
  EXPECT_TRUE(sawChecking);
  RunSeconds(20);
  // The first address learned is no change; the first pass is due anyway.
  EXPECT_EQ(AddressToString(updater->Address(DdnsFamily::V4)), "93.184.216.34");
  EXPECT_EQ(Updater().Get(DdnsKey("check4")).GetMap().GetByName("last_result"), Value("93.184.216.34"));
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], "/nic/update?host=h&token=T0KEN");
  ASSERT_NE(Child(0), nullptr);
  EXPECT_EQ(Child(0)->Get(DdnsKey("error")), Value(std::string()));
  EXPECT_EQ(Child(0)->Get(DdnsKey("host")), Value("site1"));
  // The site shows the result; only sites whose file names an update URL
  // take part.
  EXPECT_EQ(SiteStatus4().GetByName("url"), Value(UpdateUrl()));
  const uint64_t firstOk = SiteStatus4().GetByName("last_ok_time").AsUInt64();
  EXPECT_NE(firstOk, 0u);
  EXPECT_EQ(SiteStatus4().GetByName("last_change_ok_time").AsUInt64(), firstOk);
  EXPECT_EQ(Message("refresh", Value()), Value(int32_t{0}));
  EXPECT_EQ(CastTo<IMsg>(object.Get())->Handle(Value(ddns::kMsgDdnsTakesPart), Value("site1")), Value(int32_t{1}));
  EXPECT_EQ(CastTo<IMsg>(object.Get())->Handle(Value(ddns::kMsgDdnsTakesPart), Value("other")), Value(int32_t{0}));

  // Unchanged: checks go on, no update.
  RunSeconds(400);
  EXPECT_EQ(updates.size(), 1u);

  publicAddress = "93.184.216.35";
  RunSeconds(400);
  EXPECT_EQ(AddressToString(updater->Address(DdnsFamily::V4)), "93.184.216.35");
  EXPECT_EQ(updates.size(), 2u);
  // A pass for a changed address refreshes both times on the site.
  EXPECT_GT(SiteStatus4().GetByName("last_change_ok_time").AsUInt64(), firstOk);

  // Checks never closer than the check interval (90 s after the previous
  // check, 120 s after a pass).
  ASSERT_GE(checkTimes.size(), 4u);
  for (size_t i = 1; i < checkTimes.size(); ++i) EXPECT_GT(checkTimes[i] - checkTimes[i - 1], 90u) << i;

  bool sawOk = false;
  for (const std::string& line : *log) {
    EXPECT_EQ(line.find("T0KEN"), std::string::npos) << line;
    EXPECT_EQ(line.find("token"), std::string::npos) << line;
    sawOk = sawOk || line == "DDNS IPv4 update OK at " + base + "/...";
  }
  EXPECT_TRUE(sawOk);
}

TEST_F(DynamicDnsUpdaterTest, AFailedUpdateIsRetriedAfterTheWaitLoggedOnceAndShownOnTheSite) {
  updateReply = "badauth";
  SetRunning(true);
  RunSeconds(20);
  ASSERT_EQ(updates.size(), 1u);
  ASSERT_NE(Child(0), nullptr);
  EXPECT_EQ(Child(0)->Get(DdnsKey("error")), Value("invalid username / password"));
  EXPECT_EQ(SiteStatus4().GetByName("last_error"), Value("invalid username / password"));
  EXPECT_NE(SiteStatus4().GetByName("last_error_time").AsUInt64(), 0u);
  EXPECT_TRUE(SiteStatus4().GetByName("last_ok_time").IsEmpty());
  // A hard failure waits 300 s and is not logged again while it repeats.
  RunSeconds(290);
  EXPECT_EQ(updates.size(), 1u);
  RunSeconds(20);
  EXPECT_EQ(updates.size(), 2u);
  size_t errorLines = 0;
  for (const std::string& line : *log) errorLines += line.rfind("DDNS IPv4 update error: ", 0) == 0;
  EXPECT_EQ(errorLines, 1u);
  updateReply = "nochg";
  RunSeconds(310);
  EXPECT_EQ(Child(0)->Get(DdnsKey("error")), Value(std::string()));
  EXPECT_TRUE(SiteStatus4().GetByName("last_error").IsEmpty());
  EXPECT_NE(SiteStatus4().GetByName("last_ok_time").AsUInt64(), 0u);
}

TEST_F(DynamicDnsUpdaterTest, NothingIsDecidedOrSentWhileTheWallClockJumps) {
  // A clock that leaps ahead every second (a machine waking up again and
  // again) is never steady: no reload, no check, no update.
  SetRunning(true);
  RunSeconds(30, 10);
  EXPECT_TRUE(checkTimes.empty());
  EXPECT_TRUE(updates.empty());
  EXPECT_TRUE(updater->UpdateUrls().empty());
  // Once it runs steadily the work starts.
  RunSeconds(40);
  EXPECT_EQ(checkTimes.size(), 1u);
  ASSERT_EQ(updates.size(), 1u);

  // An update asked for while the clock jumps waits for it too.
  CastTo<IMsg>(updater->UpdateUrls()[0])->Handle(DdnsKey("update"), Value(int32_t{1}));
  RunSeconds(20, 10);
  EXPECT_EQ(updates.size(), 1u);
  RunSeconds(20);
  EXPECT_EQ(updates.size(), 2u);
}

TEST_F(DynamicDnsUpdaterTest, ChildrenFollowTheFilesAndAStopForgetsTheAddresses) {
  WriteFile("0_settings/ddns.txt", "ip_check_url_4: " + base + "/ip\nupdate_url_4: " + base + "/global\n");
  SetRunning(true);
  RunSeconds(25);
  ASSERT_EQ(updater->UpdateUrls().size(), 2u);
  EXPECT_EQ(updates.size(), 2u);
  IObj* global = nullptr;
  for (IObj* child : updater->UpdateUrls()) {
    if (CastTo<IProp>(child)->Get(DdnsKey("host")) == Value(std::string())) global = child;
  }
  ASSERT_NE(global, nullptr);

  // The site's URL leaves its file: its child goes at the next reload, the
  // other keeps its object and state.
  WriteFile("site1/0_site/settings/ddns.txt", "");
  Message("refresh", Value());
  RunSeconds(5);
  ASSERT_EQ(updater->UpdateUrls().size(), 1u);
  EXPECT_EQ(updater->UpdateUrls()[0], global);
  EXPECT_EQ(CastTo<IProp>(global)->Get(DdnsKey("error")), Value(std::string()));
  EXPECT_EQ(CastTo<IMsg>(object.Get())->Handle(Value(ddns::kMsgDdnsTakesPart), Value("site1")), Value(int32_t{0}));

  // Stopping clears what was learned; starting again reloads at once.
  SetRunning(false);
  EXPECT_TRUE(updater->Address(DdnsFamily::V4).empty());
  EXPECT_TRUE(Updater().Get(DdnsKey("check4")).IsEmpty());
  SetRunning(true);
  RunSeconds(10);
  EXPECT_FALSE(Updater().Get(DdnsKey("check4")).IsEmpty());
}

TEST_F(DynamicDnsUpdaterTest, SettingsComeFromTheServerFileAndTheLoadedSitesOnly) {
  auto addSite = [&](const char* name, int32_t ipMode) {
    PropertyMap props;
    props.Set(DdnsKey("name"), Value(name));
    props.Set(DdnsKey("ipmode"), Value(ipMode));
    extraSites.push_back(ContainerObject::Create(std::move(props), ConstructionStack{sites}));
  };
  addSite("a", 0);
  addSite("b", 3);
  WriteFile("0_settings/ddns.txt", "ip_check_url: http://check/\nupdate_url_4: http://server/");
  WriteFile("site1/0_site/settings/ddns.txt", "");
  WriteFile("a/0_site/settings/ddns.txt", "update_url: http://a/\nip_check_url: http://ignored/");
  WriteFile("b/0_site/settings/ddns.txt", "update_url_6: http://b/\nip_check_interval: 60");
  WriteFile("0_x/0_site/settings/ddns.txt", "update_url: http://hidden/");
  WriteFile("gone/0_site/settings/ddns.txt", "update_url: http://gone/");
  SetRunning(true);
  RunSeconds(4);
  // The server's URL first; a site with IPv4 only gets no IPv6 child, and
  // folders that are no loaded site, or start with "0_", are not read.
  std::set<std::string> children;
  for (IObj* child : updater->UpdateUrls()) {
    IProp& props = *CastTo<IProp>(child);
    children.insert(props.Get(DdnsKey("host")).GetString() + " " + props.Get(DdnsKey("name")).GetString() + " " +
                    (props.Get(DdnsKey("ipproto")) == Value(HashName("6")) ? "6" : "4"));
  }
  EXPECT_EQ(children, (std::set<std::string>{" http://server/ 4", "a http://a/ 4", "b http://b/ 6"}));
  ASSERT_FALSE(updater->UpdateUrls().empty());
  EXPECT_EQ(CastTo<IProp>(updater->UpdateUrls()[0])->Get(DdnsKey("name")), Value("http://server/"));
  EXPECT_EQ(Updater().Get(DdnsKey("check4")).GetMap().GetByName("url"), Value("http://check/"));
  EXPECT_EQ(Updater().Get(DdnsKey("check6")).GetMap().GetByName("url"), Value("http://check/"));
  EXPECT_EQ(updater->IpCheckInterval(), 60u);
  SetRunning(false);
  for (auto& extra : extraSites) DestroyObject(extra.Get());
}

}  // namespace
}  // namespace bh
