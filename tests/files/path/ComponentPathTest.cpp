#include "files/path/ComponentPath.h"
#include "files/path/FileTypeKey.h"
#include "core/object/HashName.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(ComponentPathTest, SplitAndJoin) {
  struct Case {
    std::string text;
    ComponentPath components;
    std::string joined;
  };
  const Case cases[] = {
      {"/var/lib/site", {"var", "lib", "site"}, "/var/lib/site"},
      {"//srv//share/dir/", {"srv", "share", "dir"}, "/srv/share/dir"},
      {"/", {}, ""},
      {"", {}, ""},
      {"relative/x", {"relative", "x"}, "/relative/x"},
      {"/a\\b/c", {"a\\b", "c"}, "/a\\b/c"},  // a backslash is an ordinary byte
      {"/x", {"x"}, "/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitPath(c.text), c.components) << c.text;
    EXPECT_EQ(JoinPath(c.components), c.joined) << c.text;
  }
}

TEST(ComponentPathTest, JoinComponentsSkipsOnlyLeadingEmpties) {
  EXPECT_EQ(JoinComponents({"a", "", "b"}), "a//b");
  EXPECT_EQ(JoinComponents({"", "a"}), "a");
  EXPECT_EQ(JoinComponents({}), "");
  EXPECT_EQ(JoinPath({"config", "site"}), "/config/site");
}

TEST(ComponentPathTest, ParentLastAndConcat) {
  EXPECT_EQ(ParentPath({}), ComponentPath{});
  EXPECT_EQ(ParentPath({"a", "b"}), ComponentPath{"a"});
  EXPECT_EQ(LastPathComponent({}), "");
  EXPECT_EQ(LastPathComponent({"a", "b"}), "b");
  EXPECT_EQ(StringListConcat({}, {"x"}), (std::vector<std::string>{"x"}));
  EXPECT_EQ(StringListConcat({"a"}, {"b", "c"}), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ComponentPathTest, RelativePaths) {
  EXPECT_FALSE(IsRelativePath(""));
  EXPECT_FALSE(IsRelativePath("/x"));
  EXPECT_TRUE(IsRelativePath("x"));
  EXPECT_TRUE(IsRelativePath("./x"));
}

TEST(ComponentPathTest, ComponentsThatCouldEscapeAreInvalid) {
  for (const char* bad : {"", ".", ".."}) EXPECT_FALSE(IsValidPathComponent(bad)) << bad;
  EXPECT_FALSE(IsValidPathComponent("a/b"));
  EXPECT_FALSE(IsValidPathComponent(std::string("a\0b", 3)));
  for (const char* good : {"...", ".hidden", "a..b", "x", "C:", "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_TRUE(IsValidPathComponent(good)) << good;
  }
  EXPECT_TRUE(IsValidComponentPath({}));
  EXPECT_TRUE(IsValidComponentPath({"srv", "site"}));
  EXPECT_FALSE(IsValidComponentPath({"srv", "..", "etc"}));
}

TEST(ComponentPathTest, Extensions) {
  struct Case {
    const char* name;
    const char* extension;
    const char* without;
  };
  const Case cases[] = {
      {"archive.tar.gz", ".gz", "archive.tar"},
      {"photo.JPG", ".JPG", "photo"},
      {"README", "", "README"},
      {"file.", ".", "file"},
      {"name.abcdefghijkl", "", "name.abcdefghijkl"},  // 12 bytes after the dot
      {"name.abcdefghijk", ".abcdefghijk", "name"},    // 11 bytes after the dot
      {".htaccess", ".htaccess", ""},
      {"a.b.c", ".c", "a.b"},
      {".profile", ".profile", ""},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    const std::string_view extension = FindFileExtension(name);
    EXPECT_EQ(extension, c.extension) << c.name;
    EXPECT_EQ(extension.data() + extension.size(), name.data() + name.size()) << c.name;
    EXPECT_EQ(RemoveFileExtension(name), c.without) << c.name;
  }
}

TEST(ComponentPathTest, FileTypeKeys) {
  EXPECT_EQ(FileTypeKey("index.html").Type(), ValueType::String);
  EXPECT_EQ(FileTypeKey("index.html").GetString(), ".html");
  EXPECT_EQ(FileTypeKey("Makefile").Type(), ValueType::UInt32);
  EXPECT_EQ(FileTypeKey("Makefile").AsUInt32(), HashName("file"));
  EXPECT_EQ(FileTypeKey("file.").GetString(), ".");
}

}  // namespace
}  // namespace bh
