// The computed properties of the library's folders: status texts and
// colours, protection, names, paths, addresses, page types, sizes and
// tooltips, on a hand-built tree.
#include "base/numbers/DisplayStyle.h"
#include "files/path/ComponentPath.h"
#include "tests/web/site/library/LibraryTree.h"
#include "web/site/library/FolderMachinery.h"
#include "web/site/library/ILibraryIndex.h"

namespace bh::test {
namespace {

class LibraryCellsTest : public LibraryTree {
 protected:
  LibraryCellsTest() {
    site = Folder(root, "site1");
    news = Folder(site, "news");
  }
  InterfacePtr<IObj> site;
  InterfacePtr<IObj> news;
};

Value ErrorCallable(const char* text) {
  return Value(ValueFunction([text](Value) { return Value(text); }));
}

TEST_F(LibraryCellsTest, FolderStatusFollowsScansAndErrors) {
  EXPECT_EQ(CastTo<IProp>(news.Get())->Get(Value("d_status")), Value("OK")) << "string keys are matched too";
  const struct {
    Value error;
    Value scanning;
    int64_t innerScanning;
    int64_t innerWaiting;
    std::string text;
    int32_t colour;
  } table[] = {
      {ErrorCallable("Broken"), Value(int32_t(2)), 1, 0, "Broken", 87},
      {Value(), Value(int32_t(2)), 0, 0, "Scanning", 81},
      {Value(), Value(), 1, 2, "Scanning " + FormatNumberForDisplay(3, 3) + " folders", 86},
      {Value(), Value(), 1, 0, "Scanning " + FormatNumberForDisplay(3, 1) + " folder", 86},
      {Value(), Value(int32_t(1)), 0, 1, "Waiting to scan", 85},
      {Value(), Value(), 0, 1, "Waiting to scan " + FormatNumberForDisplay(3, 1) + " folder", 85},
      {Value(), Value(), 0, 0, "OK", 81},
  };
  for (const auto& row : table) {
    InterfacePtr<IObj> page = Folder(news, "row");
    Set(page, kScanning, row.scanning);
    Set(page, kInnerScanning, Value(row.innerScanning));
    Set(page, kInnerScanWaiting, Value(row.innerWaiting));
    Set(page, kError, row.error);
    EXPECT_EQ(Text(page, kDStatus), row.text);
    EXPECT_EQ(Int(page, kDStatusColor), row.colour) << row.text;
    EXPECT_EQ(Get(page, kDColor), Value(int32_t(81)));
    DestroyObject(page.Get());
  }
}

TEST_F(LibraryCellsTest, ScanCountersClimbToTheRootAndReturn) {
  InterfacePtr<IObj> page = Folder(news, "deep");
  for (Value state : {Value(int32_t(1)), Value(int32_t(2)), Value()}) {
    Set(page, kScanning, state);
    const int64_t waiting = state == Value(int32_t(1)) ? 1 : 0;
    const int64_t scanning = state == Value(int32_t(2)) ? 1 : 0;
    for (const auto& node : {page, news, site, root}) {
      EXPECT_EQ(Int(node, kInnerScanWaiting), waiting);
      EXPECT_EQ(Int(node, kInnerScanning), scanning);
    }
  }
  EXPECT_EQ(Int(root, kFoldersInner), 3);
  DestroyObject(page.Get());
  EXPECT_EQ(Int(root, kFoldersInner), 2);
  Set(news, kFoldersInner, Value(int64_t(0)));
  InterfacePtr<IObj> extra = Folder(news, "x");
  Set(news, kFoldersInner, Value(int64_t(0)));
  DestroyObject(extra.Get());
  EXPECT_EQ(Int(news, kFoldersInner), 0) << "never below zero";
}

TEST_F(LibraryCellsTest, SiteStatusFromItsWebApplicationObject) {
  Set(sites, kRunning, Value(int32_t(1)));
  EXPECT_EQ(Text(site, kDStatus), "Initializing...");
  EXPECT_EQ(Int(site, kDStatusColor), 86);
  Set(site, kDisabled, Value(int32_t(1)));
  EXPECT_EQ(Text(site, kDStatus), "Stopped");
  EXPECT_EQ(Int(site, kDStatusColor), 84);
  Set(sites, kRunning, Value());
  EXPECT_EQ(Text(site, kDStatus), "Network Stopped");
  Set(site, kDisabled, Value());
  EXPECT_EQ(Text(site, kDStatus), "Network Stopped");
  EXPECT_EQ(Int(site, kDStatusColor), 84);

  InterfacePtr<IObj> web = SiteObject("site1");
  EXPECT_EQ(Text(site, kDStatus), "Network Stopped");
  Set(web, kRunning, Value(int32_t(1)));
  EXPECT_EQ(Text(site, kDStatus), "Online");
  EXPECT_EQ(Int(site, kDStatusColor), 81);
  Set(web, kSiteError, Value("Certificate missing"));
  EXPECT_EQ(Text(site, kDStatus), "Certificate missing");
  EXPECT_EQ(Int(site, kDStatusColor), 86);

  InterfacePtr<IObj> ddns = ContainerObject::Create(PropertyMap(), ConstructionStack());
  SetDdnsService(ddns.Get());
  Set(ddns, kUpdatingHost, Value("site1"));
  EXPECT_EQ(Text(site, kDStatus), "DDNS updating...");
  // A status of the site object wins over everything else.
  Set(web, kStatus, Value("Port in use"));
  EXPECT_EQ(Text(site, kDStatus), "Port in use");
  EXPECT_EQ(Int(site, kDStatusColor), 86) << "no listen entries";
  Set(web, kListenEntries, Value(int32_t(1)));
  Set(web, kHttpPort, Value(int32_t(80)));
  EXPECT_EQ(Int(site, kDStatusColor), 87);
  Set(web, kIsPendingStatus, Value(int32_t(1)));
  EXPECT_EQ(Int(site, kDStatusColor), 86);
  SetDdnsService(nullptr);
}

TEST_F(LibraryCellsTest, ProtectionCells) {
  InterfacePtr<IObj> sub = Folder(news, "sub");
  EXPECT_EQ(Text(news, kDProtection), "\x02Yopen_new_moderated") << "no site object";
  InterfacePtr<IObj> web = SiteObject("site1");
  EXPECT_EQ(Text(news, kDProtection), "\x02Yopen_new_moderated") << "no default: empty, shown as the fallback";
  PropertyMap settings;
  settings.Set(Value("def_protection"), Value("closed"));
  Set(web, kProtectionSettings, Value(settings));
  EXPECT_EQ(Text(sub, kDProtection), "\x02Yclosed");
  Set(news, kProtection, Value("members"));
  Set(news, kProtectionSub, Value("registered"));
  EXPECT_EQ(Text(news, kDProtection), "\x02Xmembers / \x02Xregistered");
  EXPECT_EQ(Text(sub, kDProtection), "\x02Yregistered") << "the owner's sub protection beats its own";
  EXPECT_EQ(Get(news, kSProtection), Value(ValueList{Value("members"), Value("registered")}));
  DestroyObject(sub.Get());
}

TEST_F(LibraryCellsTest, PathsAndAddresses) {
  EXPECT_EQ(Get(site, kFullPath), Value(StringList{"site1"}));
  EXPECT_EQ(Get(site, kFile), Value(StringList{"D:", "sites", "site1"}));
  EXPECT_EQ(Get(news, kFullPath), Value(StringList{"site1", "news"}));
  EXPECT_EQ(Get(news, kSitePath), Value(StringList{"D:", "sites", "site1"}));
  EXPECT_EQ(Get(news, kFile), Value(StringList{"D:", "sites", "site1", "news"}));
  EXPECT_EQ(Get(root, kSitePath), Value(StringList{"D:", "sites"}));
  EXPECT_EQ(Text(root, kVname), "sites");
  EXPECT_EQ(Text(root, kSName), "sites");
  EXPECT_EQ(Text(root, kTtName), JoinPath({"D:", "sites"}));
  EXPECT_EQ(Text(news, kVname), "news");
  EXPECT_TRUE(CastTo<IProp>(news.Get())->Get(Value("full_path")).IsEmpty()) << "path keys answer integer keys only";

  const struct {
    bool siteObject;
    Value https;
    Value httpPort;
    Value httpsPort;
    const char* site;
  } table[] = {
      {false, Value(), Value(), Value(), "http://site1"},
      {true, Value(), Value(int32_t(8080)), Value(), "http://site1:8080"},
      {true, Value(), Value(int32_t(80)), Value(), "http://site1"},
      {true, Value(), Value(int32_t(443)), Value(), "http://site1:443"},
      {true, Value(int32_t(1)), Value(int32_t(80)), Value(int32_t(443)), "https://site1"},
      {true, Value(int32_t(1)), Value(), Value(int32_t(8443)), "https://site1:8443"},
      {true, Value(), Value(int32_t(0)), Value(), "http://site1"},
      {true, Value(), Value("8080"), Value(), "http://site1"},
  };
  for (const auto& row : table) {
    InterfacePtr<IObj> web;
    if (row.siteObject) {
      web = SiteObject("site1");
      Set(web, kUseHttps, row.https);
      Set(web, kHttpPort, row.httpPort);
      Set(web, kHttpsPort, row.httpsPort);
    }
    EXPECT_EQ(Text(site, kUrl), row.site);
    EXPECT_EQ(Text(news, kSiteUrl), row.site);
    EXPECT_EQ(Text(news, kUrl), std::string(row.site) + "/news");
    if (web) DestroyObject(web.Get());
  }
}

TEST_F(LibraryCellsTest, EffectivePageTypes) {
  InterfacePtr<IObj> board = Folder(site, "board");
  InterfacePtr<IObj> topic = Folder(board, "topic");
  InterfacePtr<IObj> deep = Folder(topic, "deep");
  InterfacePtr<IObj> typed = Folder(board, "typed");
  Set(site, kPageType, Value("page"));
  Set(board, kPageType, Value("forum"));
  Set(typed, kPageType, Value("files"));
  Set(news, kHasPage, Value(int64_t(1)));
  const struct {
    InterfacePtr<IObj> node;
    const char* type;
    uint32_t icon;
  } table[] = {
      {site, "page", BH_ID("file")},       {board, "forum", BH_ID("forum")}, {topic, "forum", BH_ID("forum")},
      {deep, "forum", BH_ID("forum")},     {typed, "files", BH_ID("folder")}, {news, "page", BH_ID("file")},
  };
  for (const auto& row : table) {
    EXPECT_EQ(Text(row.node, kEffectiveType), row.type) << Text(row.node, kName);
    EXPECT_EQ(Get(row.node, kDName).GetList().at(0), Value(ValueList{Value(row.icon)}));
  }
  Set(site, kPageType, Value("blog"));
  EXPECT_EQ(Get(site, kDName).GetList().at(0), Value(ValueList{Value(BH_ID("command"))}));
  Set(news, kHasPage, Value());
  EXPECT_EQ(Text(news, kEffectiveType), "files") << "below a page that is no forum";

  // The needs-moderation icon of a page.
  Set(news, kPageType, Value("page"));
  for (const auto& [needmod, cells] : {std::pair{"0", 2u}, std::pair{"1", 3u}}) {
    PropertyMap info;
    info.Set(Value("needmod"), Value(needmod));
    Set(news, kPageInfo, Value(info));
    EXPECT_EQ(Get(news, kDName).GetList().size(), cells) << needmod;
  }
  DestroyObject(board.Get());
}

TEST_F(LibraryCellsTest, SizesAndTooltips) {
  EXPECT_EQ(Text(news, kDSize), "0 files");
  Set(news, kFilesInner, Value(int64_t(1)));
  EXPECT_EQ(Text(news, kDSize), FormatBytesWithSymbolForDisplay(2, 0) + " in " + FormatNumberForDisplay(3, 1) + " files");
  Set(news, kBytesInner, Value(int64_t(300)));
  EXPECT_EQ(Get(news, kSSize), Value(uint64_t(300)));
  EXPECT_EQ(Get(root, kSSize), Value(uint64_t(300))) << "sizes climb to the root";

  PropertyMap none;
  const struct {
    std::vector<std::pair<const char*, const char*>> entries;
    const char* url;
    std::string tooltip;
  } table[] = {
      {{{"title", "Hello"}}, "http://s/p", "http://s/p\nTitle: Hello"},
      {{{"title", "a\nb\tc"}}, "u", "u\nTitle: a_b    c"},
      {{{"desc", "D"}, {"tags", "x, y  "}, {"needmod", "0"}}, "u", "u\nDesc: D\nTags: x, y"},
      {{{"needmod", "yes"}}, "u", "u\nNeeds Moderation"},
      {{}, "", ""},
  };
  for (const auto& row : table) {
    PropertyMap info;
    for (const auto& [key, value] : row.entries) info.Set(Value(key), Value(value));
    EXPECT_EQ(PageTooltipText(row.url, info), row.tooltip);
  }
  PropertyMap info;
  info.Set(Value("title"), Value("News"));
  Set(news, kPageInfo, Value(info));
  EXPECT_EQ(Text(news, kTtName), "http://site1/news\nTitle: News");
}

TEST_F(LibraryCellsTest, HasPageCountsStorageFolders) {
  InterfacePtr<IObj> storage = Folder(news, "0_page");
  EXPECT_EQ(Int(news, kHasPage), 1);
  EXPECT_EQ(Int(site, kHasPage), 0);
  DestroyObject(storage.Get());
  EXPECT_EQ(Int(news, kHasPage), 0);
}

TEST_F(LibraryCellsTest, ChildIndexFollowsTheChildList) {
  ILibraryIndex* index = CastTo<ILibraryIndex>(site.Get());
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->IsIndexedKey(kName));
  EXPECT_FALSE(index->IsIndexedKey(kFile));
  EXPECT_TRUE(index->FindExact(Value("news"), kName));
  EXPECT_FALSE(index->FindExact(Value("news"), kFile));
  EXPECT_EQ(index->FindAfter(Value("a"), kName), news);
  CastTo<IChildList>(site.Get())->RemoveRange(0, 1);
  EXPECT_FALSE(index->FindExact(Value("news"), kName));
  DestroyObject(news.Get());
}

TEST(LibraryCountersTest, DecrementAndFlooredAdd) {
  InterfacePtr<IObj> object = ContainerObject::Create(PropertyMap(), ConstructionStack());
  IProp& prop = *CastTo<IProp>(object.Get());
  const struct {
    Value before;
    Value decremented;
  } table[] = {{Value(int32_t(1)), Value(int64_t(0))}, {Value(int32_t(0)), Value(int64_t(0))},
               {Value(int32_t(-4)), Value(int64_t(0))}, {Value(), Value(int64_t(0))},
               {Value(uint64_t(7)), Value(int64_t(6))}};
  for (const auto& row : table) {
    prop.Set(Value(kScanCountdown), row.before);
    DecrementCounter(prop, kScanCountdown);
    const Value after = prop.Get(Value(kScanCountdown));
    EXPECT_EQ(after.Type(), ValueType::Int64);
    EXPECT_EQ(after, row.decremented);
  }
  const struct {
    Value before;
    int64_t delta;
    int64_t after;
  } floored[] = {{Value(int32_t(3)), -5, 0}, {Value(int32_t(3)), 0, 3}, {Value("x"), -1, 0},
                 {Value(int32_t(3)), 4, 7}, {Value(int64_t(10)), -4, 6}, {Value(), 5, 5}, {Value("x"), 5, 5}};
  for (const auto& row : floored) {
    prop.Set(Value(kFilesInner), row.before);
    EXPECT_EQ(AddToIntPropertyFloored(prop, kFilesInner, row.delta), row.after);
    EXPECT_EQ(prop.Get(Value(kFilesInner)), Value(row.after));
  }
  prop.Set(Value(kFilesInner), Value(int32_t(-1)));
  EXPECT_EQ(AddToIntProperty(prop, Value(kFilesInner), 3), 2) << "a signed 32-bit value is sign-extended";
  EXPECT_EQ(prop.Get(Value(kFilesInner)).Type(), ValueType::Int64);
  DestroyObject(object.Get());
}

}  // namespace
}  // namespace bh::test
