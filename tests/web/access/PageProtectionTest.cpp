// Protection names read up a fixture folder tree, and the level a right
// needs under the site's tables.
#include <gtest/gtest.h>

#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "files/whole/FileReadCache.h"
#include "tests/files/dirs/ProcessLoop.h"
#include "tests/files/system/TempFolder.h"
#include "web/access/PageProtection.h"
#include "web/front/SiteRuleTexts.h"

namespace bh {
namespace {

TEST(PageProtectionTest, ProtectionFileSections) {
  const struct {
    const char* text;
    const char* own;
    const char* inherited;
  } table[] = {
      {"\nthis\nT\n\n", "T", "T"},
      {"\nT\n\n", "T", "T"},
      {"\nsub\nS\n\nthis\nT\n\n", "T", "S"},
      {"\nsub\nS\n\nthis\n", "", "S"},
      {"SUB\nS\nThis\nT", "T", "S"},
      {"subs\n", "subs", "subs"},
      {"", "", ""},
      {"  \r\n\r\n  name with blanks  \r\n", "name with blanks", "name with blanks"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(ProtectionNameFromFile(row.text, true), row.own) << row.text;
    EXPECT_EQ(ProtectionNameFromFile(row.text, false), row.inherited) << row.text;
  }
}

class PageProtectionSiteTest : public test::ProcessLoopTest {
 protected:
  PageProtectionSiteTest() {
    SetFileReadCaching(false);
    site = ContainerObject::Create(PropertyMap(), ConstructionStack());
    Set("path", Value(StringList(folder.Path())));
    Set("protection", Value(ParseProtectionRules(
                          "[open_new_moderated]\nupload: 40\n[members]\nupload: 60\nbrowse: 0\n[weird]\nupload: 5x\n"
                          "[floor]\nupload: 150\n")));
    Set("protection_user_dir", Value(ParseProtectionRules("[open_new_moderated]\nupload: 20\n")));
    Set("protection_other_user_dir", Value(ParseProtectionRules("[open_new_moderated]\nupload: 90\n")));
  }
  ~PageProtectionSiteTest() override { DestroyObject(site.Get()); }
  void Set(const char* key, Value value) { CastTo<IProp>(site.Get())->Set(Value(HashName(key)), std::move(value)); }

  std::string Protection(std::vector<std::string> path) {
    std::string name = "(none)";
    auto cancel = ReadPageProtection(site.Get(), std::move(path), [&](std::string found) {
      name = std::move(found);
      Quit();
    });
    RunLoop();
    return name;
  }

  test::TempFolder folder;
  InterfacePtr<IObj> site;
};

TEST_F(PageProtectionSiteTest, NamesComeFromTheNearestFolder) {
  EXPECT_EQ(Protection({"a", "b"}), "open_new_moderated");
  Set("protection_settings", Value(MakePropertyMap(Value("def_protection"), Value("members"))));
  EXPECT_EQ(Protection({"a", "b"}), "members");

  folder.MakeFolder("a");
  folder.MakeFolder("a/b");
  folder.MakeFolder("a/b/c");
  folder.Write("a/0_protection.txt", "\nsub\nS\n\nthis\nT\n\n");
  EXPECT_EQ(Protection({"a"}), "T");
  EXPECT_EQ(Protection({"a", "b", "c"}), "S");
  folder.Write("a/b/0_protection.txt", "\nsub\nOnlyBelow\n\nthis\n");
  EXPECT_EQ(Protection({"a", "b"}), "S") << "no own name: the parent decides";
  EXPECT_EQ(Protection({"a", "b", "c"}), "OnlyBelow");
  folder.Write("a/b/c/0_protection.txt", "this\nOwn\n");
  EXPECT_EQ(Protection({"a", "b", "c"}), "Own");
}

TEST_F(PageProtectionSiteTest, UntrustworthyFileDeniesInsteadOfFallingBack) {
  folder.MakeFolder("open");
  folder.MakeFolder("open/closed");
  folder.MakeFolder("open/big");
  folder.Write("open/0_protection.txt", "everyone\n");
  // A protection file that cannot be read (here a folder in its place).
  folder.MakeFolder("open/closed/0_protection.txt");
  EXPECT_EQ(Protection({"open", "closed"}), kUnreadableProtection);
  // One longer than a protection file may be, even if its head names a
  // protection: a cut read could miss the lines that close the folder.
  folder.Write("open/big/0_protection.txt", "members\n" + std::string(70000, ' ') + "\nadmins\n");
  EXPECT_EQ(Protection({"open", "big"}), kUnreadableProtection);
  // Exactly at the limit is still read.
  folder.Write("open/big/0_protection.txt", "members\n" + std::string(65536 - 8, ' '));
  EXPECT_EQ(Protection({"open", "big"}), "members");
  EXPECT_EQ(ComputeAccessBound(site.Get(), "", "/open/closed", kUnreadableProtection, "browse"), kUnreachableBound);
}

TEST_F(PageProtectionSiteTest, CancelledReadNeverCallsBack) {
  bool called = false;
  auto cancel = ReadPageProtection(site.Get(), {"x"}, [&](std::string) { called = true; });
  cancel();
  PostToMainThread([] { Quit(); });
  RunLoop();
  EXPECT_FALSE(called);
}

TEST_F(PageProtectionSiteTest, AccessBounds) {
  const struct {
    const char* user;
    const char* path;
    const char* protection;
    const char* right;
    uint32_t bound;
  } table[] = {
      {"", "/page", "members", "upload", 60},
      {"", "/page", "", "upload", 40},
      {"", "/page", "nosuchrow", "upload", 40},
      {"", "/page", "members", "browse", 199},   // 0 counts as missing; the default row lacks it
      {"", "/page", "weird", "upload", 40},      // not all digits
      {"", "/page", "members", "delete", 199},
      {"bob", "/users/bob/x", "", "upload", 20},
      {"Bob", "/users/bob/x", "", "upload", 90},
      {"", "/users/bob", "", "upload", 90},
      {"bob", "/users", "", "upload", 40},
      {"bob", "/Users/bob", "", "upload", 40},
      {"bob", "//", "", "upload", 40},
  };
  for (const auto& row : table) {
    EXPECT_EQ(ComputeAccessBound(site.Get(), row.user, row.path, row.protection, row.right), row.bound)
        << row.user << " " << row.path << " " << row.protection << " " << row.right;
  }
  Set("protection_settings", Value(MakePropertyMap(Value("min_protection"), Value("floor"))));
  EXPECT_EQ(ComputeAccessBound(site.Get(), "", "/p", "open_new_moderated", "upload"), 150u);
  EXPECT_EQ(ComputeAccessBound(site.Get(), "", "/p", "members", "browse"), 199u);
}

TEST_F(PageProtectionSiteTest, CheckAccessLevelComparesWithTheBound) {
  InterfacePtr<IObj> store = ContainerObject::Create(PropertyMap(), ConstructionStack{site});
  InterfacePtr<IObj> visitor = ContainerObject::Create(
      MakePropertyMap(Value(HashName("username")), Value("bob")), ConstructionStack{store});
  const struct {
    uint32_t level;
    const char* right;
    uint32_t result;
  } table[] = {{20, "browse", kAccessDeniedCode}, {199, "browse", 0}, {200, "browse", 0},
               {0, "browse", kAccessDeniedCode}, {40, "upload", 0}, {39, "upload", kAccessDeniedCode}};
  for (const auto& row : table) {
    uint32_t result = 1;
    bool inside = true;
    auto cancel = CheckAccessLevel(visitor.Get(), row.level, "/page", "", row.right, [&](uint32_t code) {
      EXPECT_FALSE(inside);
      result = code;
      Quit();
    });
    inside = false;
    RunLoop();
    EXPECT_EQ(result, row.result) << row.level << " " << row.right;
  }
}

}  // namespace
}  // namespace bh
