#pragma once
// The bandwidth tests' world: a configuration folder, an application object
// naming it and reporting "running", a per-user accounting class standing
// in for the web's, and a visitor double answering what the web front
// would.
#include <gtest/gtest.h>

#include "core/app/ProcessEntry.h"
#include "core/meter/TrafficMeter.h"
#include "core/object/IChildList.h"
#include "core/object/ObjectBases.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/ObjectImpl.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "net/bandwidth/BandwidthGroupStats.h"
#include "net/bandwidth/BandwidthKeys.h"
#include "net/bandwidth/BandwidthLimiter.h"
#include "net/bandwidth/BandwidthRules.h"
#include "net/bandwidth/IBandwidthVisitor.h"
#include <chrono>

#include "tests/files/system/AppLoop.h"
#include "tests/files/system/TempFolder.h"
#include "tests/net/NetTestSupport.h"

namespace bh::test {

// The service's reload timer and its statistics stores' save timers run on
// the process's loop: one left there fires in a later test.
inline const bool kWatchProcessTimers =
    WatchForLeftovers("timed tasks of the process loop", [] { return uint64_t(GetApplication().TimedTaskCount()); });

// A per-user accounting object as the bandwidth service uses it: its
// limits follow `in_limit`/`out_limit`, and it publishes its record and
// meters once made.
class TestUserAccount : public ObjectImpl<PropertyObjectBase> {
 public:
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override {
    ObjectImpl::Finish(std::move(remaining), stack);
    Set(Value(bwkey::kStIn), Value(static_cast<void*>(&in)));
    Set(Value(bwkey::kStOut), Value(static_cast<void*>(&out)));
    Set(Value(bwkey::kThrottleGroup), Value(static_cast<void*>(&record)));
  }
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override {
    ObjectImpl::OnChanged(key, newValue, oldValue);
    if (key == Value(bwkey::kInLimit)) record.incoming.SetRate(ParseScaledNumber(newValue.GetString()));
    if (key == Value(bwkey::kOutLimit)) record.outgoing.SetRate(ParseScaledNumber(newValue.GetString()));
  }
  ThrottleGroupParams record;
  TrafficMeter in{8, 1, 1};
  TrafficMeter out{8, 1, 1};
};

inline const ClassRegistration kTestUserAccounts(service::kUsers, bwkey::kUserType, MakeObject<TestUserAccount>);

struct VisitorFacts {
  std::string user;
  uint32_t level = 20;
  std::string session;
  std::string site = "site.test";
  std::string path = "/";
  InterfacePtr<IObj> users;
};

class TestVisitor : public ObjectImpl<ObjectImplRoot, IBandwidthVisitor> {
 public:
  explicit TestVisitor(VisitorFacts facts) : facts(std::move(facts)) {}
  std::string UserName() override { return facts.user; }
  uint32_t Level() override { return facts.level; }
  std::string SessionName() override { return facts.session; }
  std::string SiteName() override { return facts.site; }
  std::string RequestPath() override { return facts.path; }
  InterfacePtr<IObj> UsersList() override { return facts.users; }
  InterfacePtr<IObj> UserObject() override { return InterfacePtr<IObj>(static_cast<IBandwidthVisitor*>(this)); }
  VisitorFacts facts;
};

inline InterfacePtr<IBandwidthVisitor> MakeVisitor(VisitorFacts facts) {
  return InterfacePtr<IBandwidthVisitor>(new RefCounted<TestVisitor>(std::move(facts)));
}

// Sets the application object for the test and takes it back afterwards.
class BandwidthWorld {
 public:
  BandwidthWorld() {
    PropertyMap properties;
    properties.Set(Value(bwkey::kLoadStatus), Value(Application::kStateRunning));
    properties.Set(Value(bwkey::kConfigPath), Value(StringList(folder.Path())));
    app = ContainerObject::Create(std::move(properties), ConstructionStack{});
    SetAppObject(app.Get());
    folder.MakeFolder("0_settings");
  }
  ~BandwidthWorld() {
    for (const InterfacePtr<IObj>& list : lists) DestroyObject(list);
    SetAppObject(nullptr);
  }

  void SetStatus(uint32_t status) { CastTo<IProp>(app.Get())->Set(Value(bwkey::kLoadStatus), Value(status)); }
  void WriteRules(const std::string& text) { folder.Write("0_settings/bandwidth.txt", text); }
  std::string StatisticsFile(const std::string& name) { return "0_storage/statistics/" + name + ".dat"; }

  // A site's list of per-user objects; taken down with the world.
  InterfacePtr<IObj> MakeUsersList() {
    lists.push_back(ContainerObject::Create(PropertyMap(), ConstructionStack{}));
    return lists.back();
  }
  std::vector<InterfacePtr<IObj>> lists;

  TempFolder folder;
  InterfacePtr<IObj> app;
};

// The process application's real loop, into which both the file workers
// and (pointed there) the network deliver, on a manual clock.
class BandwidthLoopTest : public ::testing::Test {
 protected:
  BandwidthLoopTest() { SocketEventThread::StopSocketEventThreads(); }
  ~BandwidthLoopTest() override { SocketEventThread::StopSocketEventThreads(); }

  void RunLoop() { AppLoop().Run(); }
  void Quit() { AppLoop::Stop(); }
  void Soon(std::function<void()> fn) { PostTask(GetApplication().GetNormalQueue(), std::move(fn)); }
  // From a client thread: runs `fn` on the loop and waits for it.
  void OnLoop(const std::function<void()>& fn) { RunOnLoop(GetApplication().GetNormalQueue(), fn); }
  // From a client thread: asks the loop until `ready` holds (bounded).
  bool WaitOnLoop(const std::function<bool()>& ready) {
    return AskLoopUntil(GetApplication().GetNormalQueue(), ready);
  }
  // Runs the loop for `passes` turns.
  void RunPasses(int passes) {
    int left = passes;
    std::function<void()> turn = [&] {
      if (--left <= 0) {
        Quit();
        return;
      }
      Soon(turn);
    };
    Soon(turn);
    RunLoop();
  }
  // Runs the loop until `ready` holds, and a few turns more. What it waits
  // for often comes from a file worker, so the bound is real time: a count
  // of turns runs out early on a busy machine.
  void RunUntil(const std::function<bool()>& ready) {
    const auto limit = std::chrono::steady_clock::now() + kPatience;
    int after = 0;
    std::function<void()> turn = [&] {
      if (ready() && ++after > 3) {
        Quit();
        return;
      }
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "never ready";
        Quit();
        return;
      }
      Soon(turn);
    };
    Soon(turn);
    RunLoop();
  }

  ScopedManualClock clock;
  ScopedNetworkApplication network{GetApplication()};
};

inline BandwidthLimiter* AsLimiter(const InterfacePtr<IObj>& object) {
  return static_cast<BandwidthLimiter*>(CastTo<IProp>(object.Get()));
}
inline BandwidthGroupStats* AsGroup(IObj* object) { return static_cast<BandwidthGroupStats*>(CastTo<IProp>(object)); }

inline InterfacePtr<IObj> MakeLimiter() {
  PropertyMap properties;
  properties.Set(Value(bwkey::kType), Value(bwkey::kBandwidthType));
  return CreateObject(*ServiceRegistry::GetFactory(service::kBandwidth), std::move(properties), ConstructionStack{});
}

inline InterfacePtr<IObj> MakeGroup(const std::string& name, PropertyMap more = {}) {
  more.Set(Value(bwkey::kType), Value(bwkey::kGroupType));
  more.Set(Value(bwkey::kName), Value(name));
  return CreateObject(*ServiceRegistry::GetFactory(service::kBandwidth), std::move(more), ConstructionStack{});
}

inline const Value& Prop(IObj* object, uint32_t key) { return CastTo<IProp>(object)->GetRef(Value(key)); }

}  // namespace bh::test
