// Folder messages on the real main loop: the scan countdown, requests
// during a scan, rescans of a tree, and the library root's start-up refresh.
#include "tests/web/site/library/LibraryFixture.h"
#include "web/site/library/FolderMachinery.h"
#include "web/site/library/LibraryFolderBase.h"

namespace bh::test {
namespace {

class FolderMessagesTest : public LibraryFixture {
 protected:
  // A root folder over the fixture folder, made without the library root.
  InterfacePtr<IObj> MakeRootFolder() {
    return CreateObject(*ServiceRegistry::GetFactory(kLibraryService),
                        Props({{Value(kType), Value(kTypeRootFolder)}, {Value(kName), Value(StringList(folder.Path()))}}),
                        ConstructionStack());
  }
  InterfacePtr<IObj> MakeFolder(const InterfacePtr<IObj>& owner, const std::string& name) {
    return CreateObject(*ServiceRegistry::GetFactory(kLibraryService),
                        Props({{Value(kType), Value(kTypeFolder)}, {Value(kName), Value(name)}}), ConstructionStack{owner});
  }
  static Value Send(const InterfacePtr<IObj>& object, uint32_t message, Value argument) {
    return SendMessage(object.Get(), message, argument);
  }
  static Value Get(const InterfacePtr<IObj>& object, uint32_t key) { return GetProp(object.Get(), key); }
  static void Set(const InterfacePtr<IObj>& object, uint32_t key, Value value) {
    CastTo<IProp>(object.Get())->Set(Value(key), std::move(value));
  }
};

TEST(ScanDelayTest, DelaysAreNormalised) {
  const struct {
    Value argument;
    uint32_t delay;
  } table[] = {{Value(int32_t(0)), 1},        {Value(uint32_t(5)), 5},   {Value(uint64_t(100000)), 86400},
               {Value(int64_t(86400)), 86400}, {Value("7"), 1},           {Value(), 1},
               {Value(uint64_t(0x100000005ull)), 5}};
  for (const auto& row : table) EXPECT_EQ(NormaliseScanDelay(row.argument), row.delay);
}

TEST_F(FolderMessagesTest, CountdownStartsTheScanAfterTheShortestDelay) {
  InterfacePtr<IObj> top = MakeRootFolder();
  uint64_t start = 0;
  uint64_t scanned = 0;
  ASSERT_TRUE(Drive([&] {
    if (start == 0) {
      start = MonotonicNanoseconds();
      EXPECT_EQ(Send(top, kMsgScanSoon, Value(int32_t(30))), Value(int32_t(1)));
      Send(top, kMsgScanSoon, Value(int32_t(5)));
      EXPECT_EQ(Get(top, kScanCountdown), Value(uint32_t(5)));
    }
    if (scanned == 0 && Get(top, kScanning).IsTrue()) scanned = MonotonicNanoseconds();
    return scanned != 0;
  }));
  // The first tick runs at once, then one a second: a delay of 5 scans
  // about 4 seconds later.
  EXPECT_GE(scanned - start, 3'900'000'000ull);
  EXPECT_LE(scanned - start, 4'300'000'000ull);
  Send(top, kMsgStop, Value());
  DestroyObject(top.Get());
}

TEST_F(FolderMessagesTest, RequestsDuringAScanKeepTheShortestDelay) {
  InterfacePtr<IObj> top = MakeRootFolder();
  const struct {
    Value pending;
    uint32_t asked;
    uint32_t after;
  } table[] = {{Value(uint32_t(20)), 5, 5}, {Value(uint32_t(20)), 50, 20}, {Value(), 5, 5}, {Value(), 100000, 86400}};
  Send(top, kMsgScan, Value());
  ASSERT_EQ(Get(top, kScanning), Value(int32_t(1)));
  for (const auto& row : table) {
    Set(top, kRescanPending, row.pending);
    Send(top, kMsgScanSoon, Value(row.asked));
    EXPECT_EQ(Get(top, kRescanPending), Value(row.after));
  }
  Send(top, kMsgStop, Value());
  EXPECT_FALSE(Get(top, kScanning).IsTrue());
  DestroyObject(top.Get());
}

TEST_F(FolderMessagesTest, StopEndsAQueuedReset) {
  // A folder whose owner has no type and no protection keeps no scan: a
  // reset is queued; stopping it must not leave the folder waiting.
  InterfacePtr<IObj> top = MakeRootFolder();
  InterfacePtr<IObj> site = MakeFolder(top, "site");
  InterfacePtr<IObj> page = MakeFolder(site, "page");
  Send(page, kMsgScan, Value());
  EXPECT_EQ(Get(page, kScanning), Value(int32_t(1)));
  Send(page, kMsgStop, Value());
  EXPECT_FALSE(Get(page, kScanning).IsTrue());
  EXPECT_EQ(IntOf(Get(top, kInnerScanWaiting)), 0);
  // A new request starts a countdown again.
  Send(page, kMsgScanSoon, Value(int32_t(3)));
  EXPECT_EQ(Get(page, kScanCountdown), Value(uint32_t(3)));
  DestroyObject(top.Get());
}

TEST_F(FolderMessagesTest, RescanTimerReachesTheTreeButNotLinks) {
  InterfacePtr<IObj> top = MakeRootFolder();
  InterfacePtr<IObj> site = MakeFolder(top, "site");
  InterfacePtr<IObj> link = MakeFolder(site, "link");
  InterfacePtr<IObj> below = MakeFolder(link, "below");
  InterfacePtr<IObj> deeper = MakeFolder(below, "deeper");
  Set(link, kIsLink, Value(uint32_t(1)));
  RescanTimerFired(*static_cast<LibraryFolderBase*>(CastTo<ILibraryIndex>(top.Get())));
  for (const auto& [node, expected] : {std::pair{top, true}, std::pair{site, true}, std::pair{link, false},
                                       std::pair{below, true}, std::pair{deeper, true}}) {
    EXPECT_EQ(Get(node, kScanCountdown) == Value(uint32_t(5)), expected) << Get(node, kName).ToString();
  }
  Send(top, kMsgStop, Value());
  DestroyObject(top.Get());
}

TEST_F(FolderMessagesTest, StartupRefreshComesFourTicksAfterRunning) {
  CastTo<IProp>(app.Get())->Set(Value(kLoadStatus), Value(BH_ID("starting")));
  MakeLibrary();
  ObjRef<IObj> top;
  ASSERT_TRUE(Drive([&] {
    top = Node({});
    return top && !GetProp(top.Get(), kScanning).IsTrue() && Idle();
  }));
  CastTo<IProp>(root.Get())->Set(Value(kRunning), Value(int32_t(1)));
  EXPECT_EQ(GetProp(root.Get(), kCancelInitScan).Type(), ValueType::Function);
  // Ten seconds before the application runs: no refresh.
  EXPECT_FALSE(Drive([&] { return GetProp(top.Get(), kScanning).IsTrue(); }, 10));
  CastTo<IProp>(app.Get())->Set(Value(kLoadStatus), Value(kStateRunning));
  const uint64_t running = MonotonicNanoseconds();
  ASSERT_TRUE(Drive([&] { return GetProp(top.Get(), kScanning).IsTrue(); }));
  EXPECT_GE(MonotonicNanoseconds() - running, 3'900'000'000ull);
  EXPECT_LE(MonotonicNanoseconds() - running, 5'200'000'000ull);
  EXPECT_TRUE(GetProp(root.Get(), kCancelInitScan).IsEmpty()) << "the timer ended itself";
  EXPECT_EQ(GetProp(root.Get(), kGroups), Value(int32_t(1)));
  EXPECT_EQ(GetProp(root.Get(), kSavedKeys).GetList().size(), 78u);
}

TEST_F(FolderMessagesTest, SecondPhaseKeepsOrReplacesTheRootFolder) {
  MakeLibrary();
  ObjRef<IObj> first = Node({});
  ASSERT_TRUE(first);
  ISetup* setup = CastTo<ISetup>(root.Get());
  setup->Finish(PropertyMap(), ConstructionStack());
  EXPECT_EQ(Node({}), first) << "the same configuration folder keeps its tree";
  CastTo<IProp>(app.Get())->Set(Value(kConfigPath), Value(StringList(folder.Path({"other"}))));
  setup->Finish(PropertyMap(), ConstructionStack());
  ASSERT_EQ(CastTo<IChildList>(root.Get())->Count(), 1);
  EXPECT_EQ(GetProp(Node({}).Get(), kName), Value(StringList(folder.Path({"other"}))));
}

}  // namespace
}  // namespace bh::test
