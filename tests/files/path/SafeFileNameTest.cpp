#include "files/path/SafeFileName.h"

#include <string>

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(SafeFileNameTest, Rules) {
  struct Case {
    std::string name;
    std::string safe;
  };
  const Case cases[] = {
      {"", "_"},
      {"    ", "_"},
      {"\t\t", "__"},
      {".hidden", "_hidden"},
      {"name.", "name_"},
      {"name~", "name_"},
      {".", "_"},
      {"..", "__"},
      {"a:b*c?d", "a_b_c_d"},
      {"a/b\\c", "a_b_c"},
      {"<x>|\"y\"", "_x___y_"},
      {"  padded name  ", "padded name"},
      {"CON", "CON"},
      {"aux", "aux"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff" "byte", "bad_byte"},
      {std::string("nul\0byte", 8), "nul_byte"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeSafeFileName(c.name, kSafeNameLimit), c.safe) << c.name;
    EXPECT_EQ(TruncateFileName(c.name, kSafeNameLimit), c.safe) << c.name;
    EXPECT_TRUE(IsValidPathComponent(MakeSafeFileName(c.name, kSafeNameLimit))) << c.name;
  }
}

TEST(SafeFileNameTest, Cutting) {
  const std::string plain(300, 'x');
  EXPECT_EQ(MakeSafeFileName(plain, 253), plain.substr(0, 253));
  EXPECT_EQ(TruncateFileName(plain, 253), plain.substr(0, 253));

  const std::string photo = std::string(295, 'p') + ".jpeg";
  const std::string cut = TruncateFileName(photo, 253);
  EXPECT_EQ(cut, std::string(248, 'p') + ".jpeg");
  EXPECT_EQ(MakeSafeFileName(photo, 253), photo.substr(0, 253));

  // Trimming comes before the cut: a cut that ends on a space keeps it.
  EXPECT_EQ(MakeSafeFileName("ab cd", 3), "ab ");
  // The edge rule applies to the final bytes, after the cut.
  EXPECT_EQ(MakeSafeFileName("ab.cd", 3), "ab_");
  EXPECT_EQ(MakeSafeFileName("abc", 0), "_");
}

TEST(SafeFileNameTest, Lists) {
  EXPECT_EQ(MakeSafeFileNames({"a?", ".b"}, 253), (std::vector<std::string>{"a_", "_b"}));
  const ComponentPath path = MakeSafePath({"C:", "dir?", std::string(300, 'f') + ".txt"}, 253, 253);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0], "C:");
  EXPECT_EQ(path[1], "dir_");
  EXPECT_EQ(path[2], std::string(249, 'f') + ".txt");
  // Only a letter and a colon count as a drive.
  EXPECT_EQ(MakeSafePath({"1:", "x"}, 253, 253), (ComponentPath{"1_", "x"}));
}

TEST(SafeFileNameTest, Identifiers) {
  EXPECT_EQ(MakeIdentifier("Section 2.1"), "Section_2_1");
  EXPECT_EQ(MakeIdentifier(std::string(100, 'a')), std::string(64, 'a'));
  EXPECT_EQ(MakeIdentifier("\xc3\xa9"), "__");
  EXPECT_EQ(MakeIdentifier(""), "");
}

}  // namespace
}  // namespace bh
