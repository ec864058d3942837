// The readers of the control files, current.txt and the page information.
#include <gtest/gtest.h>

#include "web/site/library/FolderMachinery.h"
#include "web/site/library/LibraryKeys.h"

namespace bh::library {
namespace {

TEST(ControlFilesTest, TypeFileGivesTheFirstWord) {
  const std::pair<std::string, std::string> table[] = {
      {"\r\n  forum\r\n", "forum"}, {"Page files", "Page"}, {"", ""}, {" \t\n", ""},
      {"caf\xc3\xa9 x", "caf\xc3\xa9"}, {std::string("a\0b", 3), "a"},
  };
  for (const auto& [contents, word] : table) EXPECT_EQ(ParseTypeFile(contents), word) << contents;
}

TEST(ControlFilesTest, ProtectionFileSections) {
  const struct {
    const char* contents;
    const char* self;
    const char* sub;
  } table[] = {
      {"members", "members", ""},
      {"\nsub\nX\n\nthis\nY\n", "Y", "X"},
      {"SUB\r\nX\rThis\r\nY", "Y", "X"},
      {"subs\n", "subs", ""},
      {"this\nA\nB\n", "A", ""},
      {"  sub  \n  open  \n", "", "open"},
      {"", "", ""},
  };
  for (const auto& row : table) {
    ProtectionNames names = ParseProtectionFile(row.contents);
    EXPECT_EQ(names.self, row.self) << row.contents;
    EXPECT_EQ(names.sub, row.sub) << row.contents;
  }
}

TEST(ControlFilesTest, CurrentVersionIsAllDigits) {
  const std::pair<const char*, uint32_t> table[] = {
      {"12", 12}, {"12\n", 0}, {"", 0}, {"0", 0}, {"4294967295", 4294967295u}, {"4294967296", 0}, {"1a", 0}};
  for (const auto& [text, version] : table) EXPECT_EQ(ParseCurrentVersion(text), version) << text;
}

TEST(ControlFilesTest, PageInfoMergesVersionAndSettings) {
  PropertyMap info = BuildPageInfoMap("title: V\nneedmod: 0\ntime: 1700000000\n\nBody", "title: S\ndesc: D\nneedmod: 1\ncontent: x\n");
  EXPECT_EQ(info.GetByName("title"), Value("V")) << "the version wins";
  EXPECT_EQ(info.GetByName("desc"), Value("D"));
  EXPECT_EQ(info.GetByName("needmod"), Value("1")) << "only from the settings";
  EXPECT_FALSE(info.FindByName("content"));
  EXPECT_EQ(info.GetById(kTime), Value(uint64_t(1700000000)));
  EXPECT_EQ(info.GetByName("time"), Value("1700000000"));

  PropertyMap noSettingsNeedmod = BuildPageInfoMap("needmod: 1\ntime: 12ab\n\n", "title: S\n");
  EXPECT_FALSE(noSettingsNeedmod.FindByName("needmod"));
  EXPECT_EQ(noSettingsNeedmod.GetById(kTime), Value(uint64_t(0)));
  EXPECT_FALSE(BuildPageInfoMap("title: x\n", "a: b").FindById(kTime));
}

}  // namespace
}  // namespace bh::library
