// Services, class registration and creation by type; the root object, the
// service slots and the application's identity.
#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/app/AppEventLog.h"
#include "core/app/Application.h"
#include "core/app/ProcessEntry.h"
#include "core/lifetime/LiveObjectCount.h"
#include "core/object/ObjectImpl.h"
#include "core/registry/AppIdentity.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/IEventLog.h"
#include "core/registry/RootObject.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "tests/core/TestObjects.h"

namespace bh {
namespace {

using testing::Make;

// A class that records what reaches its Finish and may refuse its set-up.
class Recorded : public PropertyObjectBase {
 public:
  static inline PropertyMap finished;
  static inline bool failSetup = false;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    if (failSetup) throw std::runtime_error("setup");
    properties.Erase(Value("used"));  // takes one property, leaves the rest
    return PropertyObjectBase::Setup(std::move(properties), stack);
  }
  void Finish(PropertyMap remaining, const ConstructionStack&) override { finished = std::move(remaining); }
};
class Other : public Recorded {};

PropertyMap Request(uint32_t type) { return MakePropertyMap(Value(kTypeKey), Value(type)); }
PropertyMap Request(uint32_t type, uint32_t classId) {
  return MakePropertyMap(Value(kTypeKey), Value(type), Value(kClassKey), Value(classId));
}

constexpr uint32_t kTestService = HashName("test_service");
constexpr uint32_t kOtherService = HashName("other_test_service");
constexpr uint32_t kThing = HashName("thing");
constexpr uint32_t kSpecial = HashName("special");

const ClassRegistration kThingPlain(kTestService, kThing, MakeObject<Recorded>);
const ClassRegistration kThingSpecial(kTestService, kThing, kSpecial, MakeObject<Other>);
const ClassRegistration kThingElsewhere(kOtherService, kThing, MakeObject<Other>);

bool IsOther(const InterfacePtr<IObj>& p) {
  return dynamic_cast<Other*>(CastTo<IProp>(p.Get())) != nullptr;
}

TEST(ServiceRegistry, OneFactoryPerIdMadeOnFirstUse) {
  IFactory* first = ServiceRegistry::GetFactory(HashName("never_used_service"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ServiceRegistry::GetFactory(HashName("never_used_service")), first);
  EXPECT_NE(ServiceRegistry::GetFactory(kTestService), first);
  // A factory is a property object too, and counts no references.
  EXPECT_NE(first->Cast(IProp::kId), nullptr);
  EXPECT_NE(first->Cast(IKeyObs::kId), nullptr);
  EXPECT_EQ(first->Cast(IChildList::kId), nullptr);
  first->Release();
  first->Release();
  EXPECT_EQ(ServiceRegistry::GetFactory(HashName("never_used_service")), first);
  PropertyMap request = Request(kThing);
  EXPECT_THROW(first->Create(std::move(request), {}), IFactory::UnknownObjTypeException);
}

TEST(ServiceRegistry, TypeAndClassSelectTheRegistration) {
  IFactory& service = *ServiceRegistry::GetFactory(kTestService);
  const InterfacePtr<IObj> plain = CreateObject(service, Request(kThing), {});
  const InterfacePtr<IObj> special = CreateObject(service, Request(kThing, kSpecial), {});
  const InterfacePtr<IObj> elsewhere = CreateObject(*ServiceRegistry::GetFactory(kOtherService), Request(kThing), {});
  EXPECT_FALSE(IsOther(plain));
  EXPECT_TRUE(IsOther(special));
  EXPECT_TRUE(IsOther(elsewhere));
  // A class id nobody registered under this type: unknown.
  EXPECT_THROW(CreateObject(service, Request(kThing, HashName("nope")), {}), IFactory::UnknownObjTypeException);
}

TEST(ServiceRegistry, NamesAndIdsAreDifferentKeys) {
  IFactory& service = *ServiceRegistry::GetFactory(kTestService);
  const auto byName = [] { return MakePropertyMap(Value("type"), Value(kThing)); };
  EXPECT_THROW(service.Create(byName(), {}), IFactory::Exception);
  EXPECT_TRUE(service.CreateByName(byName(), {}).object);
  EXPECT_THROW(service.CreateByName(Request(kThing), {}), IFactory::UnknownObjTypeException);
  EXPECT_TRUE(service.Create(Request(kThing), {}).object);
}

TEST(ServiceRegistry, CreateObjectConsumesThePropertiesAndFinishGetsTheRest) {
  IFactory& service = *ServiceRegistry::GetFactory(kTestService);
  PropertyMap props = Request(kThing);
  props.Set(Value("used"), Value(1u));
  props.Set(Value("left"), Value(2u));
  const uint64_t before = GetLiveObjectCount();
  InterfacePtr<IObj> made = CreateObject(service, std::move(props), {});
  EXPECT_TRUE(props.empty());
  EXPECT_EQ(GetLiveObjectCount(), before + 1);
  EXPECT_FALSE(Recorded::finished.Contains(Value("used")));
  EXPECT_EQ(Recorded::finished.Get(Value("left")), 2u);
  EXPECT_EQ(testing::RefsOf<Recorded>(made.Get()), 1);
  made.Reset();  // attached nowhere: the caller's one reference was the last
  EXPECT_EQ(GetLiveObjectCount(), before);

  PropertyMap unknown = Request(HashName("nothing"));
  EXPECT_THROW(CreateObject(service, std::move(unknown), {}), IFactory::UnknownObjTypeException);
  EXPECT_TRUE(unknown.empty());
}

TEST(ServiceRegistry, FailedSetupLeavesNothingAlive) {
  IFactory& service = *ServiceRegistry::GetFactory(kTestService);
  const uint64_t before = GetLiveObjectCount();
  Recorded::failSetup = true;
  EXPECT_THROW(CreateObject(service, Request(kThing), {}), std::runtime_error);
  Recorded::failSetup = false;
  EXPECT_EQ(GetLiveObjectCount(), before);
}

TEST(ServiceRegistry, SecondRegistrationReplacesTheFirst) {
  const uint32_t service = HashName("replacing_service");
  ClassRegistration(service, kThing, MakeObject<Recorded>);
  ClassRegistration(service, kThing, MakeObject<Other>);
  EXPECT_TRUE(IsOther(CreateObject(*ServiceRegistry::GetFactory(service), Request(kThing), {})));
}

TEST(ServiceRegistry, InitPropertiesPassesBothMapsThrough) {
  IFactory& service = *ServiceRegistry::GetFactory(kTestService);
  auto [first, second] = service.InitProperties(Request(kThing), MakePropertyMap(Value(1u), Value(2u)), {});
  EXPECT_EQ(first, Request(kThing));
  EXPECT_EQ(second, MakePropertyMap(Value(1u), Value(2u)));
  EXPECT_THROW(service.InitProperties(Request(kSpecial), PropertyMap(), {}), IFactory::UnknownObjTypeException);
}

TEST(ServiceRegistry, RootServiceMakesTheGenericObjects) {
  IFactory& root = *ServiceRegistry::GetFactory(service::kRoot);
  InterfacePtr<IObj> container = CreateObject(root, Request(kContainerObjectType), {});
  InterfacePtr<IObj> leaf = CreateObject(root, Request(kPropertyObjectType), ConstructionStack{container});
  ASSERT_TRUE(container && leaf);
  EXPECT_EQ(CastTo<IChildList>(container.Get())->GetChild(0), leaf.Get());
  // Their set-up stores every property, "type" included.
  EXPECT_EQ(CastTo<IProp>(leaf.Get())->Get(Value(kTypeKey)), kPropertyObjectType);
  EXPECT_EQ(CastTo<IChildList>(leaf.Get()), nullptr);
  CastTo<ISetup>(container.Get())->Destroy(PropertyMap());
}

TEST(RootObject, MadeOnceAndRemadeAfterTeardown) {
  IObj* root = GetRootObject().Get();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(GetRootObject().Get(), root);
  testing::EventLog log;
  testing::gLog = &log;
  Make<testing::TestLeaf>("a", ConstructionStack{InterfacePtr<IObj>(root)});
  Make<testing::TestLeaf>("b", ConstructionStack{InterfacePtr<IObj>(root)});
  TearDownRootObject();
  EXPECT_EQ(log.Joined(), "destroy:b free:b destroy:a free:a");
  testing::gLog = nullptr;
  IObj* fresh = GetRootObject().Get();
  EXPECT_EQ(CastTo<IChildList>(fresh)->Count(), 0);
  TearDownRootObject();
}

TEST(RootObjectDeath, TheApplicationsShutdownTakesTheTreeDown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::EventLog log;
        testing::gLog = &log;
        IObj* root = GetRootObject().Get();
        Make<testing::TestLeaf>("a", ConstructionStack{InterfacePtr<IObj>(root)});
        Make<testing::TestLeaf>("b", ConstructionStack{InterfacePtr<IObj>(root)});
        // A hook above the root's key still finds the tree standing.
        GetApplication().AddShutdownHook(kRootTearDownHookKey + 1, [&] {
          log.events.push_back("children:" + testing::ChildNames(GetRootObject().Get()));
        });
        GetApplication().Shutdown();
        std::fprintf(stderr, "[%s] empty root:%d\n", log.Joined().c_str(),
                     CastTo<IChildList>(GetRootObject().Get())->Count() == 0);
        std::fflush(stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[children:ab destroy:b free:b destroy:a free:a\\] empty root:1");
}

TEST(ServiceSlots, HoldOneReferenceAndReleaseTheFormer) {
  EXPECT_FALSE(GetDnsService());
  InterfacePtr<IObj> a = Make<testing::TestLeaf>("a");
  InterfacePtr<IObj> b = Make<testing::TestLeaf>("b");
  SetDnsService(CastTo<IProp>(a.Get()));  // any face; stored as IObj
  EXPECT_EQ(GetDnsService().Get(), a.Get());
  EXPECT_EQ(testing::RefsOf<testing::TestLeaf>(a.Get()), 2);
  SetDnsService(a.Get());
  EXPECT_EQ(testing::RefsOf<testing::TestLeaf>(a.Get()), 2);
  SetDnsService(b.Get());
  EXPECT_EQ(testing::RefsOf<testing::TestLeaf>(a.Get()), 1);
  SetStatsService(a.Get());
  ClearServiceObjectsForShutdown();
  EXPECT_FALSE(GetDnsService());
  EXPECT_EQ(GetStatsService().Get(), a.Get());  // kept until the process ends
  SetStatsService(nullptr);
  EXPECT_EQ(testing::RefsOf<testing::TestLeaf>(b.Get()), 1);
}

TEST(AppIdentity, PlaceholdersUntilSet) {
  EXPECT_EQ(GetAppName(), "AppName");
  EXPECT_EQ(GetAppDisplayName(), "App Disp Name");
  EXPECT_EQ(GetAppVersionText(), "");
  EXPECT_EQ(GetAppVersionNumber(), 0);
  EXPECT_TRUE(GetAppFlag());
  SetAppInfo("Brindlehost", "Brindlehost", 1, 25, 1, "1.25", 125, {"Network"}, "Web Server", "c", "d");
  EXPECT_EQ(GetAppName(), "Brindlehost");
  EXPECT_EQ(GetAppVersionParts().minor, 25);
  EXPECT_EQ(GetAppVersionText(), "1.25");
  EXPECT_EQ(GetAppVersionNumber(), 125);
  SetAppInfo("AppName", "App Disp Name", 0, 0, 0, "", 0, {}, "Generic App Name", "App Comment", "");
}

TEST(EventLog, RedirectsParseErrorLine) {
  class AppObject : public ObjectImpl<ObjectImplRoot, IEventLog> {
   public:
    void AddListener(IEventLogListener*) override {}
    uint32_t RemoveListener(IEventLogListener*) override { return 0; }
    std::vector<std::string> GetLines() override { return lines; }
    uint32_t GetMaxLines() override { return 0; }
    uint32_t GetLevel() override { return 2; }
    uint32_t GetLogId() override { return 0; }
    void Log(uint32_t level, TextFunction text) override { lines.push_back(std::to_string(level) + " " + text()); }
    uint32_t Clear() override { return 0; }
    std::vector<std::string> lines;
  };
  Uncounted<AppObject> app;
  LogRedirectsParseError(app.Identity(), 1, RedirectsParseError{12, 7, {"", "srv", "site"}});
  ASSERT_EQ(app.lines.size(), 1u);
  EXPECT_EQ(app.lines[0], "1 Error parsing redirects file at line 12 col 7 > /srv/site/redirects.txt");
  LogRedirectsParseError(nullptr, 1, RedirectsParseError{});  // no application object: nothing

  // The usual form goes to the process's application object.
  LogRedirectsParseError(1, RedirectsParseError{3, 4, {"site"}});
  EXPECT_EQ(app.lines.size(), 1u);  // not the application object yet
  SetAppObject(app.Identity());
  LogRedirectsParseError(2, RedirectsParseError{3, 4, {"site"}});
  SetAppObject(nullptr);
  ASSERT_EQ(app.lines.size(), 2u);
  EXPECT_EQ(app.lines[1], "2 Error parsing redirects file at line 3 col 4 > site/redirects.txt");
}

}  // namespace
}  // namespace bh
