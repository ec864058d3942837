#include "files/whole/FreeFilePath.h"

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/files/system/AppLoop.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using test::Await;
using test::TempFolder;

TEST(NextNumberedName, Series) {
  struct Case {
    const char* name;
    const char* next;
  };
  const Case cases[] = {
      {"photo.jpg", "photo(1).jpg"},
      {"photo(1).jpg", "photo(2).jpg"},
      {"a(7).txt", "a(8).txt"},
      {"photo (copy).jpg", "photo (1).jpg"},
      {"README", "README(1)"},
      {"archive.tar.gz", "archive.tar(1).gz"},
      {"x(999999).txt", "x(1000000).txt"},
      // Longer suffixes are not read as numbers, but the base is cut at "(".
      {"x(12345678).txt", "x(1).txt"},
      {"x().txt", "x(1).txt"},
      {"notes).txt", "notes)(1).txt"},
      {"(3)", "(4)"},
  };
  for (const Case& c : cases) EXPECT_EQ(NextNumberedName(c.name, 0), c.next) << c.name;
}

TEST(NextNumberedName, LongNamesAreCutToFit) {
  const std::string longName = std::string(296, 'n') + ".txt";
  EXPECT_EQ(NextNumberedName(longName, 0), std::string(246, 'n') + "(1).txt");
  // Never inside a UTF-8 sequence: "é" is two bytes.
  std::string accented;
  while (accented.size() < 300) accented += "\xc3\xa9";
  // 253 - 3 - 3 leaves 247 bytes for the base, which end inside a sequence.
  EXPECT_EQ(NextNumberedName(accented + ".tx", 0), accented.substr(0, 246) + "(1).tx");
}

TEST(NextNumberedName, RandomNumberingStartsAnywhereBelowAMillion) {
  for (int i = 0; i < 20; ++i) {
    const std::string next = NextNumberedName("a.txt", kRandomNumbering);
    ASSERT_GE(next.size(), 10u);
    const uint64_t number = std::stoull(next.substr(2, next.size() - 7));
    EXPECT_GE(number, 1u);
    EXPECT_LE(number, 999999u);
  }
  // A number already in the name wins over the random start.
  EXPECT_EQ(NextNumberedName("a(41).txt", kRandomNumbering), "a(42).txt");
}

std::tuple<ComponentPath, uint32_t> FindFree(const ComponentPath& path) {
  return Await<ComponentPath, uint32_t>(
      [&](FreePathCompletion done) { return FindFreePathAsync(path, 0, std::move(done)); });
}

TEST(FindFreePathAsync, SkipsNamesTakenByFilesAndFolders) {
  TempFolder folder;
  folder.MakeFolder("docs");
  EXPECT_EQ(FindFree(folder.Path({"docs", "a.txt"})), std::make_tuple(folder.Path({"docs", "a.txt"}), 0u));
  folder.Write("docs/a.txt", "");
  folder.Write("docs/a(1).txt", "");
  EXPECT_EQ(FindFree(folder.Path({"docs", "a.txt"})), std::make_tuple(folder.Path({"docs", "a(2).txt"}), 0u));
  folder.Write("docs/a(7).txt", "");
  EXPECT_EQ(FindFree(folder.Path({"docs", "a(7).txt"})), std::make_tuple(folder.Path({"docs", "a(8).txt"}), 0u));
  folder.MakeFolder("docs/b.txt");
  folder.MakeFolder("docs/b(1).txt");
  EXPECT_EQ(FindFree(folder.Path({"docs", "b.txt"})), std::make_tuple(folder.Path({"docs", "b(2).txt"}), 0u));
}

TEST(FindFreePathAsync, FailsOnlyForTheParentFolder) {
  TempFolder folder;
  folder.Write("file", "");
  EXPECT_EQ(FindFree(ComponentPath()), std::make_tuple(ComponentPath(), 3u));
  EXPECT_EQ(FindFree(folder.Path({"file", "a.txt"})), std::make_tuple(ComponentPath(), 3u));
  EXPECT_EQ(FindFree(folder.Path({"missing", "a.txt"})), std::make_tuple(ComponentPath(), 2u));
}

}  // namespace
}  // namespace bh
