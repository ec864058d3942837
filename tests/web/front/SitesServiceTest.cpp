// The sites service: the reload cycle that keeps one site per site folder,
// the running switch and readiness, the compression and caching switches,
// and the request statistics store.
#include "web/front/SitesService.h"

#include <algorithm>

#include "base/misc/DebugMode.h"
#include "core/app/Application.h"
#include "core/registry/ServiceSlots.h"
#include "files/stream/StreamSHA1HashVerifier.h"
#include "files/whole/WholeFileRead.h"
#include "net/http/HttpServerSettings.h"
#include "net/settings/NetworkSettings.h"
#include "tests/web/front/SiteFrontFixture.h"
#include "web/site/RecordText.h"

namespace bh::test {
namespace {

constexpr uint32_t kName = HashName("name");
constexpr uint32_t kReady = HashName("ready");
constexpr uint32_t kLoadStatus = HashName("load_status");

// The site list: counts the change notices.
class NoticeCounter : public ObjectImpl<PropertyObjectBase> {
 public:
  Value Handle(const Value& message, const Value&) override {
    if (message == Value(SitesService::kSiteListChanged)) ++notices;
    return Value();
  }
  int notices = 0;
};

class SitesServiceTest : public ProcessLoopTest {
 protected:
  SitesServiceTest() {
    SetFileReadCaching(false);
    app = new RefCounted<RecordingApp>();
    appRef = InterfacePtr<IObj>(app->Identity());
    SetAppObject(appRef.Get());
    SetConfig(folder.Path());
    siteList = new RefCounted<NoticeCounter>();
    siteListRef = InterfacePtr<IObj>(siteList->Identity());
    SetSiteListService(siteListRef.Get());
  }
  ~SitesServiceTest() override {
    if (serviceRef) DestroyObject(serviceRef.Get());
    SetSitesService(nullptr);
    SetSiteListService(nullptr);
    serviceRef = nullptr;
    SetAppObject(nullptr);
    appRef = nullptr;
    while (App().TimedTaskCount() > 0 && App().RunDueTimedTask()) {
    }
  }
  void SetConfig(const ComponentPath& path) {
    CastTo<IProp>(appRef.Get())->Set(Value(HashName("config_path")), Value(StringList(path.begin(), path.end())));
  }
  void MakeService() {
    serviceRef = CreateObject(*ServiceRegistry::GetFactory(service::kSites),
                              MakePropertyMap(Value(front::kType), Value(SitesService::kTypeSites), Value(kName),
                                              Value(SitesService::kTypeSites)),
                              ConstructionStack{appRef});
    ASSERT_TRUE(serviceRef);
    service = static_cast<SitesService*>(CastTo<IChildList>(serviceRef.Get()));
    SetSitesService(serviceRef.Get());
  }
  Value Prop(uint32_t key) { return CastTo<IProp>(serviceRef.Get())->Get(Value(key)); }
  void Running(bool on) { CastTo<IProp>(serviceRef.Get())->Set(Value(front::kRunning), on ? Value(int32_t{1}) : Value()); }
  std::vector<std::string> SiteNames() {
    std::vector<std::string> names;
    auto* list = CastTo<IChildList>(serviceRef.Get());
    for (int32_t i = 0; i < list->Count(); ++i) {
      names.push_back(CastTo<IProp>(list->GetChild(static_cast<uint32_t>(i)))->Get(Value(kName)).GetString());
    }
    return names;
  }
  IObj* Site(size_t i) { return CastTo<IChildList>(serviceRef.Get())->GetChild(static_cast<uint32_t>(i)); }
  // Asks for a reload and runs until the cycle it starts has scanned.
  bool Rescan() {
    CastTo<IMsg>(serviceRef.Get())->Handle(Value(front::kMsgReload), Value());
    // The service's own state, not the "not_loading" property: that one
    // also waits for every site's loading, which can still be going on
    // from the cycle before.
    if (!Drive([&] { return service->Countdown() == 0 && service->CycleRunning(); }, 30)) return false;
    return Drive([&] { return !service->CycleRunning(); }, 30);
  }

  bool Drive(const std::function<bool()>& done, uint64_t limitSeconds = 60) {
    return DriveManualClock(*clock, done, limitSeconds, 20, 100'000'000);
  }

  ScopedManualClock clock;
  TempFolder folder;
  RecordingApp* app = nullptr;
  InterfacePtr<IObj> appRef;
  NoticeCounter* siteList = nullptr;
  InterfacePtr<IObj> siteListRef;
  InterfacePtr<IObj> serviceRef;
  SitesService* service = nullptr;
};

TEST_F(SitesServiceTest, ReadyOnlyAfterTheFirstScan) {
  MakeService();
  EXPECT_TRUE(Prop(kReady).IsEmpty());
  EXPECT_TRUE(Prop(HashName("start_time")).IsInteger());
  EXPECT_NE(Prop(HashName("st_other")).AsPointer(), nullptr);
  Running(true);
  Running(true);
  ASSERT_TRUE(Drive([&] { return service->Scanned(); }));
  EXPECT_EQ(Prop(kReady), Value(int32_t{1}));
  EXPECT_GE(service->Countdown(), 24u);
  EXPECT_LE(service->Countdown(), 32u);
  EXPECT_EQ(siteList->notices, 0);
  EXPECT_EQ(CastTo<IMsg>(serviceRef.Get())->Handle(Value(front::kMsgReload), Value()), Value(int32_t{0}));
  EXPECT_TRUE(CastTo<IMsg>(serviceRef.Get())->Handle(Value(HashName("other")), Value()).IsAbsent());
}

TEST_F(SitesServiceTest, ScanFollowsTheSiteFolders) {
  for (const char* name : {"a.test", "b.test", "0x", "0_private"}) folder.MakeFolder(name);
  folder.Write("c.txt", "not a folder");
  MakeService();
  Running(true);
  ASSERT_TRUE(Drive([&] { return service->Scanned(); }));
  std::vector<std::string> names = SiteNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0x", "a.test", "b.test"}));
  EXPECT_EQ(siteList->notices, 1);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(CastTo<IProp>(Site(i))->Get(Value(front::kRunning)).IsTrue());
  ASSERT_TRUE(Drive([&] { return Prop(kReady).IsTrue(); }));

  // Unchanged folders: nothing made, nothing removed, no notice.
  IObj* first = Site(0);
  ASSERT_TRUE(Rescan());
  EXPECT_EQ(Site(0), first);
  EXPECT_EQ(siteList->notices, 1);

  // A stopped site and a removed folder leave; a stopped site comes back
  // as a new object once its marker goes.
  folder.Write("b.test/0_stopped.txt", "");
  ASSERT_EQ(rmdir(folder.Text("0x").c_str()), 0);
  ASSERT_TRUE(Rescan());
  EXPECT_EQ(SiteNames(), std::vector<std::string>{"a.test"});
  EXPECT_EQ(siteList->notices, 2);
  ASSERT_EQ(unlink(folder.Text("b.test/0_stopped.txt").c_str()), 0);
  ASSERT_TRUE(Rescan());
  EXPECT_EQ(SiteNames(), (std::vector<std::string>{"a.test", "b.test"}));

  // A listing that fails keeps every site.
  SetConfig(folder.Path({"missing"}));
  ASSERT_TRUE(Rescan());
  EXPECT_EQ(SiteNames(), (std::vector<std::string>{"a.test", "b.test"}));

  // Stopping passes on to the sites and cancels the cycle.
  Running(false);
  EXPECT_FALSE(service->HasPendingStep());
  EXPECT_FALSE(CastTo<IProp>(Site(0))->Get(Value(front::kRunning)).IsTrue());
}

TEST_F(SitesServiceTest, StopWhileAStepIsPendingCreatesNothing) {
  folder.MakeFolder("a.test");
  MakeService();
  Running(true);
  EXPECT_TRUE(service->HasPendingStep());
  Running(false);
  EXPECT_FALSE(Drive([&] { return service->Scanned(); }, 3));
  EXPECT_TRUE(SiteNames().empty());
}

TEST_F(SitesServiceTest, ServerSettingsReachTheProcess) {
  CreateNetworkSettingsObjects();
  DeclareHttpServerSettings();
  const auto setting = [](const char* name) { return GetNetworkSetting(Value(HashName(name))); };
  ApplyHttpServerSettings(PropertyMap());
  EXPECT_FALSE(IsFileReadCachingOn());
  EXPECT_EQ(setting("httpserver_compression"), Value(uint32_t{1}));
  EXPECT_EQ(setting("httpserver_compression_br_level"), Value(uint32_t{8}));
  EXPECT_EQ(setting("httpserver_compression_gzip_level"), Value(uint32_t{7}));
  // No value: the server's built-in list.
  EXPECT_EQ(setting("httpserver_compression_br_mimetypes"), Value(kDefaultCompressibleTypes));

  ApplyHttpServerSettings(ParseNameValueLines("file_read_caching:1\ncompression:0\ncompression_gzip_level:12\n"
                                              "compression_br:yes\nhttpserver_compression_gzip_mimetypes:text/html "
                                              "text/css\ncompression_gzip_mimetypes:text/plain"));
  EXPECT_TRUE(IsFileReadCachingOn());
  EXPECT_EQ(setting("httpserver_compression"), Value(uint32_t{0}));
  EXPECT_EQ(setting("httpserver_compression_br"), Value(uint32_t{0}));
  // Out of the declared range (0 to 9): the HTTP server's settings decide.
  EXPECT_NE(setting("httpserver_compression_gzip_level"), Value(uint32_t{7}));
  EXPECT_EQ(setting("httpserver_compression_gzip_mimetypes"), Value("text/html text/css"));
  EXPECT_EQ(setting("httpserver_compression_deflate_mimetypes"), Value(kDefaultCompressibleTypes));
  SetFileReadCaching(false);
  DestroyNetworkSettingsObjects();
}

TEST_F(SitesServiceTest, DebugModePrintsTheObjectTree) {
  folder.MakeFolder("a\tb");
  MakeService();
  SetDebugMode(1);
  testing::internal::CaptureStdout();
  Running(true);
  const bool scanned = Drive([&] { return service->Scanned(); });
  const std::string out = testing::internal::GetCapturedStdout();
  SetDebugMode(0);
  ASSERT_TRUE(scanned);
  EXPECT_NE(out.find(" objsdump:\n"), std::string::npos) << out;
  // A site: its type id in decimal and its name, a tab as four blanks;
  // then the site's own children.
  EXPECT_NE(out.find("\n2090724634    a    b\n"), std::string::npos) << out;
}

TEST_F(SitesServiceTest, StoreSavesWhenQuittingAndWhenDestroyed) {
  MakeService();
  const std::string path = folder.Text("0_storage/statistics/stats_requests.dat");
  EXPECT_TRUE(service->HasPendingSave());
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  CastTo<IProp>(appRef.Get())->Set(Value(kLoadStatus), Value(Application::kStateQuitting));
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  EXPECT_FALSE(service->HasPendingSave());
  ASSERT_EQ(unlink(path.c_str()), 0);
  // Quitting once more, or destroying after the quitting save, writes
  // nothing more.
  CastTo<IProp>(appRef.Get())->Set(Value(kLoadStatus), Value());
  CastTo<IProp>(appRef.Get())->Set(Value(kLoadStatus), Value(Application::kStateQuitting));
  DestroyObject(serviceRef.Get());
  serviceRef = nullptr;
  EXPECT_NE(access(path.c_str(), F_OK), 0);

  // Destroyed with its save pending, the store writes at once.
  MakeService();
  DestroyObject(serviceRef.Get());
  serviceRef = nullptr;
  std::string bytes;
  ASSERT_NO_THROW(bytes = ReadFileSync(folder.Path({"0_storage", "statistics", "stats_requests.dat"}), 0, kNoReadLimit));
  const std::optional<PropertyMap> saved = DecodeStatisticsFile("stats_requests", bytes);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), 7u);
}

}  // namespace
}  // namespace bh::test
