// The feed status list: which feeds a page subscribes to, their records,
// and what a visitor who may not edit the page sees of private ones.
#include "core/object/ObjectTree.h"
#include "core/registry/GenericObjects.h"
#include "files/whole/FileReadCache.h"
#include "tests/files/system/TempFolder.h"
#include "tests/web/render/markup/writers/WriterTestSupport.h"
#include "web/feeds/FeedStatus.h"
#include "web/front/SiteRuleTexts.h"

namespace bh {
namespace {

using test::MarkupTestPage;

struct FeedStore {
  FeedStore() { store = ContainerObject::Create(PropertyMap(), ConstructionStack()); }
  ~FeedStore() { DestroyObject(store.Get()); }
  IObj* AddFeed(const char* url, Value ttl) {
    PropertyMap p;
    p.SetById(HashName("url"), Value(url));
    p.SetById(HashName("running"), Value(int32_t(1)));
    p.SetById(HashName("error"), Value("timeout"));
    p.SetById(HashName("ttl"), std::move(ttl));
    return ContainerObject::Create(std::move(p), ConstructionStack{store}).Get();
  }
  void Subscribe(IObj* feed, Value path, PropertyMap more = {}) {
    more.SetById(HashName("path"), std::move(path));
    ContainerObject::Create(std::move(more), ConstructionStack{InterfacePtr<IObj>(feed)});
  }
  InterfacePtr<IObj> store;
};

TEST(FeedStatusListTest, RecordsOfThePagesFeeds) {
  FeedStore feeds;
  const StringList page{"news", "today"};
  IObj* a = feeds.AddFeed("http://a.example/rss", Value(uint32_t(3600)));
  IObj* b = feeds.AddFeed("http://b.example/rss", Value("3600"));
  IObj* c = feeds.AddFeed("http://c.example/rss?key=secret", Value(uint64_t(0)));
  feeds.AddFeed("http://d.example/rss", Value());
  PropertyMap filters;
  filters.Set(Value("exclude"), Value("ads"));
  filters.Set(Value("match_2"), Value("sport"));
  filters.Set(Value("match"), Value("news"));
  filters.Set(Value("exclude_x"), Value("x"));
  feeds.Subscribe(a, Value(page), filters);
  feeds.Subscribe(b, Value(StringList{"news"}));
  feeds.Subscribe(b, Value(page), MakePropertyMap(Value(HashName("private")), Value(int32_t(0))));
  feeds.Subscribe(c, Value(page), MakePropertyMap(Value(HashName("private")), Value(int32_t(1))));
  feeds.Subscribe(c, Value("news/today"));  // not a list: never matches

  const ValueList list = BuildFeedStatusList(feeds.store.Get(), page, false, false);
  ASSERT_EQ(list.size(), 3u);
  const PropertyMap& ra = list[0].GetMap();
  EXPECT_EQ(ra.GetByName("url").GetString(), "http://a.example/rss");
  EXPECT_EQ(ra.GetByName("id").GetString(), FeedIdentifier("http://a.example/rss"));
  EXPECT_EQ(ra.GetByName("ttl").GetString(), "1:00:00");
  EXPECT_EQ(ra.GetByName("allow_update"), Value(uint32_t(0)));
  EXPECT_EQ(ra.GetByName("running"), Value(int32_t(1)));
  EXPECT_EQ(ra.GetByName("error").GetString(), "timeout");
  std::vector<std::string> lines;
  for (const Value& line : ra.GetByName("filter_lines").GetList()) lines.push_back(line.GetMap().GetByName("line").GetString());
  EXPECT_EQ(lines, (std::vector<std::string>{"match:news", "match_2:sport", "exclude:ads", "exclude_x:x"}));
  EXPECT_EQ(ra.FindByName("private"), nullptr);
  const PropertyMap& rb = list[1].GetMap();
  EXPECT_EQ(rb.FindByName("private"), nullptr);
  EXPECT_EQ(rb.FindByName("ttl"), nullptr) << "a ttl that is no integer";
  // A private subscription: its address (and the identifier made from it)
  // only for those who may edit the page.
  const PropertyMap& rc = list[2].GetMap();
  EXPECT_EQ(rc.GetByName("private"), Value(int32_t(1)));
  EXPECT_EQ(rc.FindByName("url"), nullptr);
  EXPECT_EQ(rc.FindByName("id"), nullptr);
  EXPECT_EQ(rc.FindByName("ttl"), nullptr);

  const ValueList editor = BuildFeedStatusList(feeds.store.Get(), page, true, true);
  EXPECT_EQ(editor[2].GetMap().GetByName("url").GetString(), "http://c.example/rss?key=secret");
  EXPECT_EQ(editor[0].GetMap().GetByName("allow_update"), Value(uint32_t(1)));
  EXPECT_TRUE(BuildFeedStatusList(feeds.store.Get(), {"other"}, true, true).empty());
  EXPECT_TRUE(BuildFeedStatusList(nullptr, page, true, true).empty());
}

TEST(FeedStatusListTest, Identifiers) {
  const std::string id = FeedIdentifier("http://a.example/rss");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(FeedIdentifier("http://a.example/rss"), id);
  EXPECT_NE(FeedIdentifier("http://a.example/rsS"), id);
}

class FeedStatusElementTest : public test::MarkupWriterTest {};

TEST_F(FeedStatusElementTest, ListedThroughTheTemplate) {
  SetFileReadCaching(false);
  test::TempFolder folder;
  FeedStore feeds;
  IObj* priv = feeds.AddFeed("http://p.example/?key=s", Value());
  feeds.Subscribe(priv, Value(StringList{"docs", "intro"}),
                  MakePropertyMap(Value(HashName("private")), Value(int32_t(1))));
  tree.SetSiteProperty(Value(HashName("path")), Value(StringList(folder.Path())));
  tree.SetSiteProperty(Value(HashName("feeds")), Value(feeds.store.Get()));
  tree.SetSiteProperty(Value(BH_ID("templates")),
                       Value(MakePropertyMap(Value("feedstatus.html"),
                                             Value("<!--list_start feeds-->[{{url}}|{{private}}|{{allow_update}}]"
                                                   "<!--list_end feeds-->{{note}}"))));
  for (const auto& [rules, html] :
       {std::pair{"[open_new_moderated]\nfeed_update: 20\nedit: 100\n", "[|1|1]n"},
        std::pair{"[open_new_moderated]\nfeed_update: 100\nedit: 20\n", "[http://p.example/?key=s|1|0]n"}}) {
    tree.SetSiteProperty(Value(HashName("protection")), Value(ParseProtectionRules(rules)));
    MarkupTestPage page(test::Answers::Later);
    EXPECT_EQ(RenderOnce(page, "[FeedStatus note=n][/FeedStatus]"), html) << rules;
  }
  tree.SetSiteProperty(Value(HashName("feeds")), Value());
  SetFileReadCaching(true);
}

}  // namespace
}  // namespace bh
