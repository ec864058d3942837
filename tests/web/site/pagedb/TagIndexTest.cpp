// The page index: registration and removal, tag keys, moderation, and the
// two page-list queries.
#include <gtest/gtest.h>

#include "core/lifetime/RefCounted.h"
#include "web/site/pagedb/TagIndex.h"

namespace bh {
namespace {

constexpr uint32_t kTime = 0x7c9e7894u;
constexpr uint32_t kFullPath = 0xD23CCF84u;

PropertyMap Page(const std::string& tags, uint64_t time = 0, const char* needmod = nullptr,
                 const StringList& fullPath = {}) {
  PropertyMap map;
  if (!tags.empty()) map.Set(Value("tags"), Value(tags));
  map.Set(Value(kTime), Value(time));
  if (needmod) map.Set(Value("needmod"), Value(needmod));
  if (!fullPath.empty()) map.Set(Value(kFullPath), Value(fullPath));
  return map;
}

void Remove(const Value& removal) { removal.GetFunction()(Value()); }

StringList PathOf(const Value& page) { return page.GetMap().GetById(kFullPath).GetStringList(); }

class TagIndexTest : public ::testing::Test {
 protected:
  RefCounted<TagIndex>* index = new RefCounted<TagIndex>();
  InterfacePtr<IPageDB> hold{index};
  IPageDB& db = *index;
};

TEST(NormalizeTagTest, SpacesCaseAndControlCharacters) {
  EXPECT_EQ(NormalizeTag(" Blue  sky "), NormalizeTag("Blue sky"));
  EXPECT_EQ(NormalizeTag("Blue sky"), "blue sky");
  EXPECT_EQ(NormalizeTag("   "), "");
  EXPECT_EQ(NormalizeTag("a\tb"), "a    b");
  EXPECT_EQ(NormalizeTag("Caf\xc3\xa9"), "cafe");
  EXPECT_EQ(TagKeys(" Blue  sky ,,sky"), (std::vector<std::string>{"blue sky", "sky"}));
}

TEST_F(TagIndexTest, ExcludedFoldersAreNotIndexed) {
  const struct {
    StringList path;
    bool indexed;
  } table[] = {
      {{"s", "1_Disabled_old", "p"}, false}, {{"s", "0_SITE"}, false},  {{"s", "0_site_x"}, false},
      {{"s", "1_disabled"}, true},           {{"s", "0_sit"}, true},     {{"s", "news"}, true},
  };
  for (const auto& row : table) {
    Value removal = db.AddPage(row.path, Page("t", 0, "1"));
    EXPECT_EQ(removal.Type() == ValueType::Function, row.indexed) << row.path.back();
    EXPECT_EQ(db.NeedsModeration(row.path), row.indexed);
    if (row.indexed) Remove(removal);
  }
  EXPECT_EQ(index->TagCount(), 0u);
}

TEST_F(TagIndexTest, RemovalTakesOutExactlyItsRegistration) {
  Value first = db.AddPage({"s", "a"}, Page("blue, blue", 1, "0"));
  Value second = db.AddPage({"s", "b"}, Page("blue,green", 2));
  EXPECT_TRUE(db.NeedsModeration({"s", "a"})) << "\"0\" counts as waiting";
  EXPECT_EQ(index->TagCount(), 2u);
  EXPECT_EQ(db.QueryByTags({}, {}, {}, "blue", 0, 10).size(), 2u) << "a page with a tag twice is listed once";
  Remove(second);
  EXPECT_EQ(index->TagCount(), 1u) << "green had only page b";
  Remove(second);  // a second call changes nothing
  EXPECT_EQ(index->TaggedPageCount(), 1u);
  Remove(first);
  EXPECT_EQ(index->TagCount(), 0u);
  EXPECT_FALSE(db.NeedsModeration({"s", "a"}));
  // A page without tags or moderation still gets a removal callable.
  Value plain = db.AddPage({"s", "c"}, Page(""));
  ASSERT_EQ(plain.Type(), ValueType::Function);
  Remove(plain);
}

TEST_F(TagIndexTest, ModerationListBelowAPrefix) {
  for (StringList path : {StringList{"s", "a"}, StringList{"s", "a", "b"}, StringList{"s", "a", "c"},
                          StringList{"s", "ab"}}) {
    db.AddPage(path, Page("", 0, "1"));
  }
  ValueList below = db.ListNeedsModerationBelow({"s", "a"});
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[0], Value(StringList{"s", "a", "b"}));
  EXPECT_EQ(below[1], Value(StringList{"s", "a", "c"}));
  EXPECT_EQ(db.ListNeedsModerationBelow({}).size(), 4u);
}

TEST_F(TagIndexTest, QueryByTagsOrdersWindowsAndFilters) {
  db.AddPage({"s", "p1"}, Page("x", 5, nullptr, {"s", "p1"}));
  db.AddPage({"s", "p2"}, Page("x", 3, nullptr, {"s", "p2"}));
  db.AddPage({"s", "p3"}, Page("x", 9, nullptr, {"s", "p3"}));
  db.AddPage({"s", "users", "u"}, Page("x", 7, nullptr, {"s", "users", "u"}));
  db.AddPage({"t", "p"}, Page("x", 8, nullptr, {"t", "p"}));
  ValueList all = db.QueryByTags({}, {}, {}, "x", 0, 100);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(PathOf(all[0]), (StringList{"s", "p3"})) << "newest first";
  EXPECT_EQ(PathOf(all[4]), (StringList{"s", "p2"}));

  ValueList scoped = db.QueryByTags({"s"}, {"s", "users"}, {"s", "p3"}, " X ", 0, 100);
  ASSERT_EQ(scoped.size(), 2u);
  EXPECT_EQ(PathOf(scoped[0]), (StringList{"s", "p1"}));

  ValueList window = db.QueryByTags({}, {}, {}, "x", 2, 3);
  ASSERT_EQ(window.size(), 3u);
  EXPECT_EQ(PathOf(window[0]), PathOf(all[2]));
  EXPECT_TRUE(db.QueryByTags({}, {}, {}, "x", 10, 3).empty());
  EXPECT_TRUE(db.QueryByTags({}, {}, {}, " , ,", 0, 3).empty());
  EXPECT_EQ(all[0].GetMap().GetByName("img"), Value("")) << "every result has img";
}

TEST_F(TagIndexTest, ImagePathsAreMadeAbsolute) {
  const struct {
    StringList path;
    const char* img;
    const char* expected;
  } table[] = {
      {{"site", "news", "today"}, "./a.png", "/news/today/a.png"},
      {{"site", "x"}, "/x%20y.png", "/x y.png"},
      {{"site"}, "./a.png", "/a.png"},
      {{"site", "y"}, "http://e.test/a%20b.png", "http://e.test/a%20b.png"},
  };
  for (const auto& row : table) {
    PropertyMap page = Page("img", 1, nullptr, row.path);
    page.Set(Value("img"), Value(row.img));
    Value removal = db.AddPage(row.path, page);
    ValueList found = db.QueryByTags({}, {}, {}, "img", 0, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].GetMap().GetByName("img"), Value(row.expected)) << row.img;
    Remove(removal);
  }
}

TEST_F(TagIndexTest, RelatedPagesPreferUnexpandedPagesAndTrimHistory) {
  // Forty pages share a tag: expanding one history entry finds enough
  // candidates, so the walk never refills.
  for (int i = 0; i < 40; ++i) {
    StringList path{"s", "p" + std::to_string(i)};
    db.AddPage(path, Page("red", uint64_t(i), nullptr, path));
  }
  ValueList history;
  for (int i = 0; i < 25; ++i) {
    history.emplace_back(ValueList{Value(StringList{"s", "h" + std::to_string(i)}), Value("")});
  }
  history.emplace_back(ValueList{Value(StringList{"s", "p0"}), Value("red")});
  ValueList result = db.RelatedPages({"s"}, {"s", "users"}, {}, "", history, 0, 100);
  ASSERT_EQ(result.size(), 40u);
  EXPECT_EQ(PathOf(result.back()), (StringList{"s", "p0"})) << "the expanded page ranks about 16 times lower";
  // The last 20 entries, reversed, then one entry per page found.
  ASSERT_EQ(history.size(), 60u);
  EXPECT_EQ(history[0].GetList()[0], Value(StringList{"s", "p0"}));
  EXPECT_EQ(history[19].GetList()[0], Value(StringList{"s", "h6"}));
  EXPECT_EQ(history[20].GetList()[1], Value("red"));

  ValueList empty;
  EXPECT_FALSE(db.RelatedPages({}, {}, {}, "", empty, 0, 10).empty()) << "seeds come from the tagged pages";
}

TEST_F(TagIndexTest, RelatedPagesWithoutTaggedPagesIsEmpty) {
  db.AddPage({"s", "a"}, Page(""));
  ValueList history{Value(ValueList{Value(StringList{"s", "a"}), Value("")})};
  EXPECT_TRUE(db.RelatedPages({}, {}, {}, "", history, 0, 10).empty());
  EXPECT_TRUE(history.empty());
}

}  // namespace
}  // namespace bh
