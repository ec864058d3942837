// A fixture site scanned into the library on the real main loop: the tree,
// the control files, the page information, and changes on disk seen through
// the directory watch and the periodic rescan.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/web/site/library/LibraryFixture.h"
#include "web/site/library/FolderMachinery.h"
#include "web/site/library/LibraryFolderBase.h"

namespace bh::test {
namespace {

class LibraryScanTest : public LibraryFixture {
 protected:
  void WriteFixtureSite() {
    Mkdir("example.test");
    Write("example.test/0_type.txt", "page\n");
    Write("example.test/0_stopped.txt", "");
    Write("example.test/0_protection.txt", "members\nsub\nregistered\n");
    Mkdir("example.test/0_page");
    Write("example.test/0_page/current.txt", "1");
    Write("example.test/0_page/1.txt", "title: Home\n\nWelcome");
    Write("example.test/0_page/settings.txt", "tags: blue, sky\n");
    Mkdir("example.test/news");
    Write("example.test/news/0_type.txt", "page");
    Mkdir("example.test/news/0_page");
    Write("example.test/news/0_page/current.txt", "2");
    Write("example.test/news/0_page/2.txt", "title: News\ntime: 1700000000\nneedmod: 0\n\nBody text");
    Write("example.test/news/0_page/settings.txt", "tags: Blue,sea\nneedmod: 1\ncontent: not here\n");
    Mkdir("example.test/news/today");
    Write("example.test/news/today/0_type.txt", "page");
    Mkdir("example.test/board");
    Write("example.test/board/0_type.txt", "\r\n  forum\r\n");
    Mkdir("example.test/board/topic1");
    Mkdir("example.test/downloads");
    Write("example.test/downloads/0_type.txt", "files");
    Mkdir("example.test/downloads/docs");
    Mkdir("example.test/plain");
    Mkdir("example.test/plain/inner");
    Mkdir("other.test");
    Mkdir("other.test/inner");
  }

  // The fixture scanned, every folder registered in the global index.
  void ScanFixture() {
    WriteFixtureSite();
    CastTo<IProp>(sites.Get())->Set(Value(kRunning), Value(int32_t(1)));
    MakeLibrary();
    ASSERT_TRUE(Drive([&] {
      return Node({"example.test", "news"}) && PropOf({"example.test", "news"}, kPageInfo).IsTrue() &&
             Node({"example.test", "downloads", "docs"}) && Node({"example.test", "news", "today"}) && Idle() &&
             Registered({"example.test", "news"}) && Registered({"example.test", "downloads", "docs"}) &&
             Registered({"example.test", "downloads"});
    }));
  }

  bool Registered(std::initializer_list<std::string> relative) {
    ComponentPath path = folder.Path();
    path.insert(path.end(), relative.begin(), relative.end());
    ILibraryIndex* index = CastTo<ILibraryIndex>(root.Get());
    return index && !index->FindAll(Value(StringList(path)), kFile).empty();
  }

  size_t ChildCount(std::initializer_list<std::string> relative) {
    IChildList* list = CastTo<IChildList>(Node(relative).Get());
    return list ? size_t(list->Count()) : 0;
  }
};

TEST_F(LibraryScanTest, FixtureSiteIsScannedWithTypesProtectionAndStatus) {
  ScanFixture();
  EXPECT_EQ(ChildCount({}), 2u);
  EXPECT_EQ(ChildCount({"example.test"}), 4u) << "news, board, downloads, plain; no 0_ names";
  EXPECT_EQ(ChildCount({"example.test", "board"}), 0u) << "forum topics are no folders";
  EXPECT_EQ(ChildCount({"example.test", "plain"}), 0u) << "an untyped folder keeps no sub-folders";
  EXPECT_EQ(ChildCount({"other.test"}), 0u);
  EXPECT_EQ(IntOf(PropOf({}, kFoldersInner)), 8);

  struct Expected {
    std::initializer_list<std::string> path;
    const char* type;
    const char* protection;
  };
  const Expected table[] = {
      {{"example.test"}, "page", "\x02Xmembers / \x02Xregistered"},
      {{"example.test", "news"}, "page", "\x02Yregistered"},
      {{"example.test", "news", "today"}, "page", "\x02Yregistered"},
      {{"example.test", "board"}, "forum", "\x02Yregistered"},
      {{"example.test", "downloads"}, "files", "\x02Yregistered"},
      {{"example.test", "downloads", "docs"}, "files", "\x02Yregistered"},
      {{"example.test", "plain"}, "files", "\x02Yregistered"},
  };
  for (const Expected& row : table) {
    SCOPED_TRACE(JoinPath(ComponentPath(row.path)));
    EXPECT_EQ(TextOf(row.path, kEffectiveType), row.type);
    EXPECT_EQ(TextOf(row.path, kDProtection), row.protection);
    EXPECT_EQ(TextOf(row.path, kDStatus), row.path.size() == 1 ? "Stopped" : "OK");
  }
  EXPECT_EQ(PropOf({"example.test"}, kDisabled), Value(int32_t(1)));
  EXPECT_FALSE(PropOf({"example.test", "news"}, kDisabled).IsTrue()) << "only a site can be stopped";
  EXPECT_EQ(TextOf({"other.test"}, kDStatus), "Initializing...");
  EXPECT_EQ(TextOf({"example.test", "news"}, kUrl), "http://example.test/news");

  const Value infoValue = PropOf({"example.test", "news"}, kPageInfo);
  const PropertyMap& info = infoValue.GetMap();
  EXPECT_EQ(info.GetByName("title"), Value("News"));
  EXPECT_EQ(info.GetByName("tags"), Value("Blue,sea"));
  EXPECT_EQ(info.GetByName("needmod"), Value("1")) << "needmod comes from the settings only";
  EXPECT_FALSE(info.FindByName("content"));
  EXPECT_EQ(info.GetByName("name"), Value("news"));
  EXPECT_EQ(info.GetByName("link"), Value("http://example.test/news"));
  EXPECT_EQ(info.GetById(kTime), Value(uint64_t(1700000000)));
  EXPECT_EQ(info.GetById(kFullPath), Value(StringList{"example.test", "news"}));
  EXPECT_FALSE(PropOf({"example.test", "news", "today"}, kPageInfo).IsTrue()) << "no current.txt";
  EXPECT_FALSE(PropOf({"example.test", "downloads"}, kPageInfo).IsTrue());

  // The pages entered the page index with their tags and moderation state.
  IPageDB* db = CastTo<IPageDB>(pageDb.Get());
  EXPECT_TRUE(db->NeedsModeration({"example.test", "news"}));
  EXPECT_FALSE(db->NeedsModeration({"example.test"}));
  ValueList blue = db->QueryByTags({"example.test"}, {}, {}, "BLUE", 0, 10);
  ASSERT_EQ(blue.size(), 2u);
  EXPECT_EQ(blue[0].GetMap().GetByName("name"), Value("news")) << "the page with a time first";
  EXPECT_EQ(db->QueryByTags({}, {}, {}, "sea", 0, 10).size(), 1u);
  // Destroying the folder takes its page out again.
  DestroyObject(Node({"example.test", "news"}).Get());
  EXPECT_FALSE(db->NeedsModeration({"example.test", "news"}));
  EXPECT_TRUE(db->QueryByTags({}, {}, {}, "sea", 0, 10).empty());
  EXPECT_EQ(IntOf(PropOf({}, kFoldersInner)), 6);
}

TEST_F(LibraryScanTest, ChangesOnDiskAreSeenThroughTheWatch) {
  ScanFixture();
  // A new folder, a removed folder and an edited current.txt.
  Mkdir("example.test/news/extra");
  std::filesystem::remove_all(folder.Text("example.test/downloads/docs"));
  Write("example.test/news/0_page/3.txt", "title: Third\n\nx");
  Write("example.test/news/0_page/current.txt", "3");
  const uint64_t start = MonotonicNanoseconds();
  EXPECT_TRUE(Drive([&] {
    return Node({"example.test", "news", "extra"}) && !Node({"example.test", "downloads", "docs"}) &&
           PropOf({"example.test", "news"}, kPageInfo).GetMap().GetByName("title") == Value("Third");
  }));
  EXPECT_TRUE(Node({"example.test", "news", "extra"}));
  EXPECT_FALSE(Node({"example.test", "downloads", "docs"}));
  EXPECT_EQ(PropOf({"example.test", "news"}, kPageInfo).GetMap().GetByName("title"), Value("Third"));
  // Well before any periodic rescan: the watch told.
  EXPECT_LT(MonotonicNanoseconds() - start, 60'000'000'000ull);
  EXPECT_EQ(IntOf(PropOf({}, kFoldersInner)), 8);
}

TEST_F(LibraryScanTest, LinkedSiteHasAWatchOfItsOwn) {
  // A site that is a link to a folder elsewhere: the root's watch does not
  // reach into it, the link folder's own watch does.
  TempFolder elsewhere;
  elsewhere.Write("0_type.txt", "page");
  ASSERT_EQ(symlink(elsewhere.Text().c_str(), folder.Text("linked.test").c_str()), 0);
  MakeLibrary();
  ASSERT_TRUE(Drive([&] {
    return Node({"linked.test"}) && Idle() && Registered({"linked.test"}) &&
           PropOf({"linked.test"}, kPageType) == Value("page");
  }));
  EXPECT_TRUE(PropOf({"linked.test"}, kIsLink).IsTrue());
  elsewhere.MakeFolder("added");
  EXPECT_TRUE(Drive([&] { return bool(Node({"linked.test", "added"})); }, 60));
}

TEST_F(LibraryScanTest, WatchNotificationsReachTheNearestFolder) {
  ScanFixture();
  LibraryFolderBase* top = static_cast<LibraryFolderBase*>(CastTo<ILibraryIndex>(Node({}).Get()));
  const std::string partial = "0_incomplete_" + std::string(70, 'x');
  const struct {
    ComponentPath path;
    bool modified;
    std::initializer_list<std::string> asked;  // the folder that must count down
    uint32_t delay;
  } table[] = {
      {{"example.test", "news", "0_page", "current.txt"}, true, {"example.test", "news"}, 3},
      {{"example.test", "news", partial}, true, {}, 0},
      {{"example.test", "news", partial}, false, {"example.test", "news"}, 3},
      {{"example.test", "news", partial.substr(0, 78)}, true, {"example.test", "news"}, 3},
      {{"example.test", "downloads"}, true, {"example.test", "downloads"}, 7},
      {{"example.test", "downloads"}, true, {"example.test"}, 3},
      {{}, false, {}, 2},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(JoinPath(row.path) + (row.modified ? " modified" : ""));
    for (const char* name : {"news", "downloads"}) SendMessage(Node({"example.test", name}).Get(), kMsgStop, Value());
    SendMessage(Node({"example.test"}).Get(), kMsgStop, Value());
    SendMessage(Node({}).Get(), kMsgStop, Value());
    for (auto node : {Node({}), Node({"example.test"}), Node({"example.test", "news"}), Node({"example.test", "downloads"})}) {
      CastTo<IProp>(node.Get())->Set(Value(kScanCountdown), Value());
    }
    OnWatchedChange(*top, row.path, row.modified);
    ObjRef<IObj> asked = row.path.empty() ? Node({}) : Node(row.asked);
    if (row.delay == 0) {
      EXPECT_FALSE(PropOf({"example.test", "news"}, kScanCountdown).IsTrue());
    } else {
      EXPECT_EQ(GetProp(asked.Get(), kScanCountdown), Value(row.delay));
    }
  }
  SendMessage(Node({}).Get(), kMsgStop, Value());
}

TEST_F(LibraryScanTest, PeriodicRescanSeesWhatTheWatchMissed) {
  // news's current.txt is a hard link to a file outside the tree: writing
  // through the outside name changes the page without any notification of
  // the tree's watch, so only the periodic full rescan can see it.
  TempFolder outside;
  outside.Write("current.txt", "2");
  WriteFixtureSite();
  unlink(folder.Text("example.test/news/0_page/current.txt").c_str());
  ASSERT_EQ(link(outside.Text("current.txt").c_str(), folder.Text("example.test/news/0_page/current.txt").c_str()), 0);
  Write("example.test/news/0_page/3.txt", "title: Third\n\nx");
  MakeLibrary();
  ASSERT_TRUE(Drive([&] { return PropOf({"example.test", "news"}, kPageInfo).IsTrue() && Idle(); }));
  // Past the start-up refresh first.
  EXPECT_FALSE(Drive([&] { return false; }, 10));
  ASSERT_TRUE(Drive([&] { return Idle(); }));

  const uint64_t start = MonotonicNanoseconds();
  {
    std::ofstream edit(outside.Text("current.txt"), std::ios::binary | std::ios::in | std::ios::out);
    edit << "3";
  }
  uint64_t firstScan = 0;
  EXPECT_TRUE(Drive(
      [&] {
        if (firstScan == 0 && PropOf({"example.test", "news", "today"}, kScanning).IsTrue()) {
          firstScan = MonotonicNanoseconds();
        }
        return PropOf({"example.test", "news"}, kPageInfo).GetMap().GetByName("title") == Value("Third");
      },
      1500, 1'000'000'000ull));
  // The root's rescan comes 1200 to 1399 seconds after its watch was armed
  // and asks every folder to rescan, unchanged ones included.
  EXPECT_GE(MonotonicNanoseconds() - start, 1190'000'000'000ull);
  EXPECT_LE(MonotonicNanoseconds() - start, 1420'000'000'000ull);
  EXPECT_NE(firstScan, 0u);
}

TEST_F(LibraryScanTest, FailedListingIsRetriedLater) {
  // The configured folder is a file at first: its listing fails.
  Write("sites", "");
  CastTo<IProp>(app.Get())->Set(Value(kConfigPath), Value(StringList(folder.Path({"sites"}))));
  root = CreateObject(*ServiceRegistry::GetFactory(kLibraryService), Props({{Value(kType), Value(kTypeLibrary)}}),
                      ConstructionStack{app});
  ASSERT_TRUE(Drive([&] { return Node({}) && GetProp(Node({}).Get(), kDStatus).GetString().find("Error") == 0; }));
  EXPECT_EQ(TextOf({}, kDStatus).rfind("Error enumerating directory: ", 0), 0u) << TextOf({}, kDStatus);
  EXPECT_EQ(IntOf(PropOf({}, kDStatusColor)), 87);

  unlink(folder.Text("sites").c_str());
  Mkdir("sites");
  Mkdir("sites/example.test");
  EXPECT_TRUE(Drive([&] { return Node({"example.test"}) && !PropOf({}, kError).IsTrue(); }));
}

TEST_F(LibraryScanTest, MissingFolderIsScannedOnceItAppears) {
  // The configured folder does not exist yet.
  CastTo<IProp>(app.Get())->Set(Value(kConfigPath), Value(StringList(folder.Path({"later"}))));
  root = CreateObject(*ServiceRegistry::GetFactory(kLibraryService), Props({{Value(kType), Value(kTypeLibrary)}}),
                      ConstructionStack{app});
  ASSERT_TRUE(Drive([&] { return Node({}) && PropOf({}, kError).IsTrue(); }));
  EXPECT_EQ(TextOf({}, kDStatus).rfind("Error ", 0), 0u) << TextOf({}, kDStatus);
  EXPECT_FALSE(PropOf({}, kScanning).IsTrue()) << "the folder does not wait for good";
  Mkdir("later");
  Mkdir("later/example.test");
  EXPECT_TRUE(Drive([&] { return Node({"example.test"}) && !PropOf({}, kError).IsTrue(); }));
}

TEST_F(LibraryScanTest, RootMessagesFindNodesByPath) {
  ScanFixture();
  ComponentPath news = folder.Path({"example.test", "news"});
  ILibraryIndex* index = CastTo<ILibraryIndex>(root.Get());
  EXPECT_TRUE(index->FindAll(Value(kName), kName).empty()) << "name is no key of the global index";
  IMsg* msg = CastTo<IMsg>(root.Get());
  EXPECT_EQ(msg->Handle(Value(kMsgChangedPage), Value(StringList(news))), Value(int32_t(1)));
  EXPECT_EQ(msg->Handle(Value(kMsgChangedPage), Value(StringList(folder.Path({"nope"})))), Value(int32_t(0)));
  EXPECT_EQ(msg->Handle(Value(BH_ID("unknown")), Value()).Type(), ValueType::Absent);

  // A second root folder ending in the same component gets a numbered label.
  ComponentPath twin = folder.Path({"example.test", "board"});
  twin.back() = folder.Path().back();
  Value added = msg->Handle(Value(kMsgAdd), Value(StringList(twin)));
  ASSERT_TRUE(added.IsTrue());
  EXPECT_EQ(GetProp(ObjRef<IObj>(added).Get(), kVname), Value(folder.Path().back() + " (1)"));
  EXPECT_EQ(msg->Handle(Value(kMsgAdd), Value(StringList(twin))).Type(), ValueType::Empty);

  ValueList removed{Value(StringList(news))};
  EXPECT_EQ(msg->Handle(Value(kMsgPathsRemoved), Value(removed)), Value(int32_t(1)));
  EXPECT_FALSE(Node({"example.test", "news"}));
  EXPECT_TRUE(index->FindAll(Value(StringList(news)), kFile).empty());
}

}  // namespace
}  // namespace bh::test
