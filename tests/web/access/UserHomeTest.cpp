// User homes copied from the template home, and the question whether a
// user has one.
#include "web/access/UserHome.h"

#include <filesystem>

#include "files/whole/FileReadCache.h"
#include "tests/files/system/AppLoop.h"
#include "tests/files/system/TempFolder.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

class UserHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFileReadCaching(false);
    fs::create_directories(folder.Text("users/newuser/0_page"));
    fs::create_directories(folder.Text("users/newuser/files"));
    folder.Write("users/newuser/index.txt", "$$newuser$$ and $$newuser$$");
    folder.Write("users/newuser/INDEX.TXT", "$$newuser$$");
    folder.Write("users/newuser/0_page/1.txt", "title:$$newuser$$\n\nHome of $$newuser$$.");
    folder.Write("users/newuser/files/note.md", "$$newuser$$");
  }
  uint32_t Copy(const std::string& templateName, const std::string& user) {
    auto [code] = Await<uint32_t>([&](std::function<void(uint32_t)> done) {
      return CreateUserHome(folder.Path(), templateName, user, done);
    });
    return code;
  }
  std::pair<bool, uint32_t> Exists(const ComponentPath& site, const std::string& user) {
    auto [exists, code] = Await<bool, uint32_t>([&](std::function<void(bool, uint32_t)> done) {
      return UserHomeExists(site, user, done);
    });
    return {exists, code};
  }
  TempFolder folder;
};

TEST_F(UserHomeTest, CopiesTheTemplateNamingTheUserInTextFiles) {
  EXPECT_EQ(Copy("newuser", "ann"), 0u);
  EXPECT_EQ(folder.Read("users/ann/index.txt"), "ann and ann");
  EXPECT_EQ(folder.Read("users/ann/INDEX.TXT"), "$$newuser$$");
  EXPECT_EQ(folder.Read("users/ann/0_page/1.txt"), "title:ann\n\nHome of ann.");
  EXPECT_EQ(folder.Read("users/ann/files/note.md"), "$$newuser$$");

  // Nothing is ever overwritten: a second copy stops at the existing home.
  folder.Write("users/ann/index.txt", "mine");
  fs::remove(folder.Text("users/ann/INDEX.TXT"));
  EXPECT_EQ(Copy("newuser", "ann"), 0u);
  EXPECT_EQ(folder.Read("users/ann/index.txt"), "mine");
  EXPECT_FALSE(fs::exists(folder.Text("users/ann/INDEX.TXT")));
  fs::create_directories(folder.Text("users/bob"));
  EXPECT_EQ(Copy("newuser", "bob"), 0u);
  EXPECT_TRUE(fs::is_empty(folder.Text("users/bob")));

  // Another user's home can serve as the template; a missing one copies nothing.
  EXPECT_EQ(Copy("ann", "cid"), 0u);
  EXPECT_EQ(folder.Read("users/cid/index.txt"), "mine");
  EXPECT_EQ(Copy("nobody", "dee"), 0u);
  EXPECT_FALSE(fs::exists(folder.Text("users/dee")));
}

TEST_F(UserHomeTest, UnusableNamesAreRefusedWithoutTouchingAnything) {
  for (const auto& [templateName, user] : std::vector<std::pair<std::string, std::string>>{
           {"newuser", ""}, {"newuser", "newuser"}, {"newuser", "../x"}, {"newuser", ".."}, {"..", "ann"},
           {"a/b", "ann"}}) {
    EXPECT_EQ(Copy(templateName, user), 3u) << templateName << " " << user;
  }
  auto [code] = Await<uint32_t>([&](std::function<void(uint32_t)> done) {
    return CreateUserHome({}, "newuser", "ann", done);
  });
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(fs::exists(folder.Text("x")));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Text("users")), fs::directory_iterator()), 1);
}

TEST_F(UserHomeTest, CancellingStopsTheCopySilently) {
  bool called = false;
  CancelCallable cancel = CreateUserHome(folder.Path(), "newuser", "ann", [&](uint32_t) { called = true; });
  cancel();
  Drain();
  EXPECT_FALSE(called);
  EXPECT_FALSE(fs::exists(folder.Text("users/ann")));
}

TEST_F(UserHomeTest, HomeExistsAnswersForFoldersAndFiles) {
  folder.Write("users/plain", "x");
  EXPECT_EQ(Exists(folder.Path(), "newuser"), std::make_pair(false, 3u));  // the reserved name
  EXPECT_EQ(Exists(folder.Path(), "plain"), std::make_pair(true, 0u));
  EXPECT_EQ(Exists(folder.Path(), "nobody"), std::make_pair(false, 0u));
  EXPECT_EQ(Exists(folder.Path(), ""), std::make_pair(false, 3u));
  EXPECT_EQ(Exists({}, "plain"), std::make_pair(false, 3u));
}

}  // namespace
}  // namespace bh::test
