// The table of shipped template texts and the comparison of a site's
// template page with it.
#include "web/site/files/BuiltinVersions.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/object/PropertyMap.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

std::string ReadSourceFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const Value* EntryNamed(const std::vector<Value>& table, const std::string& name) {
  for (const Value& entry : table) {
    if (entry.GetMap().GetByName("name").GetStringList().back() == name) return &entry;
  }
  return nullptr;
}

TEST(BuiltinVersionsTest, OneEntryPerShippedTemplatePageWithItsCurrentDigest) {
  const std::vector<Value> table = BuiltinVersions();
  const fs::path folder = fs::path(std::getenv("BH_SOURCE_DIR")) / "resources/files/sites/standard/template";
  std::vector<std::string> pages;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) pages.push_back(entry.path().filename().string());
  }
  std::sort(pages.begin(), pages.end());
  ASSERT_EQ(pages.size(), 51u);
  ASSERT_EQ(table.size(), 51u);
  size_t digests = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const PropertyMap& entry = table[i].GetMap();
    EXPECT_EQ(entry.GetByName("name").GetStringList(), (StringList{"template", pages[i]}));
    size_t current = 0;
    for (const auto& [digest, label] : entry.GetByName("version_hashes").GetMap()) {
      ++digests;
      EXPECT_EQ(digest.GetString().size(), 64u);
      EXPECT_EQ(digest.GetString().find_first_not_of("0123456789ABCDEF"), std::string::npos);
      if (label.GetString() == "1.25") ++current;
    }
    EXPECT_EQ(current, 1u) << pages[i];
    // A fresh site holds the shipped text: it shows as current.
    const std::string text = ReadSourceFile(folder / pages[i] / "0_page" / "1.txt");
    EXPECT_EQ(IdentifyTemplateVersion(table[i], "1", text).status, "Current") << pages[i];
  }
  EXPECT_EQ(digests, 86u);
  EXPECT_EQ(EntryNamed(table, "log")->GetMap().GetByName("version_hashes").GetMap().size(), 5u);

  // Each call builds its own table.
  std::vector<Value> changed = BuiltinVersions();
  changed[0] = Value(std::string("x"));
  EXPECT_EQ(BuiltinVersions()[0], table[0]);
}

TEST(BuiltinVersionsTest, APageIsCurrentOldCustomizedOrMissing) {
  const std::vector<Value> table = BuiltinVersions();
  const Value& add = *EntryNamed(table, "add");
  const Value& edit = *EntryNamed(table, "edit");
  std::string current;
  std::string old;
  for (const auto& [digest, label] : add.GetMap().GetByName("version_hashes").GetMap()) {
    (label.GetString() == "1.25" ? current : old) = digest.GetString();
  }
  const std::string shipped = ReadSourceFile(fs::path(std::getenv("BH_SOURCE_DIR")) /
                                             "resources/files/sites/standard/template/add/0_page/1.txt");
  ASSERT_EQ(TemplateTextDigest(shipped), current);

  struct Case {
    const char* what;
    std::string currentTxt;
    std::string text;
    const Value* entry;
    std::string status;
    bool update;
  };
  std::string edited = shipped;
  edited[edited.size() / 2] ^= 1;
  const Case cases[] = {
      {"shipped text", " 1\r\n", shipped, &add, "Current", false},
      {"blanks added at both ends", "1", "\t \n" + shipped + "\r\n\n ", &add, "Current", false},
      {"one byte changed", "1", edited, &add, "Customized", false},
      {"another page's text", "1", shipped, &edit, "Customized", false},
      {"no current.txt", "", shipped, &add, "Missing", true},
      {"version 0", "0", shipped, &add, "Missing", true},
      {"not a number", "one", shipped, &add, "Missing", true},
      {"empty version file", "3", "", &add, "Missing", true},
      {"blanks only", "1", " \n", &add, "Customized", false},
  };
  for (const Case& c : cases) {
    const TemplateVersionStatus result = IdentifyTemplateVersion(*c.entry, c.currentTxt, c.text);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.update, c.update) << c.what;
  }
  // An older shipped text is offered the update; its digest is found only in
  // upper case.
  PropertyMap hashes;
  hashes.SetByName(TemplateTextDigest("old text"), Value(std::string("1.14")));
  PropertyMap entry;
  entry.SetByName("version_hashes", Value(std::move(hashes)));
  const TemplateVersionStatus result = IdentifyTemplateVersion(Value(std::move(entry)), "2", "old text\n");
  EXPECT_EQ(result.status, "Old (1.14)");
  EXPECT_EQ(result.statusClass, "old");
  EXPECT_TRUE(result.update);
  EXPECT_EQ(TemplateTextDigest("  "), TemplateTextDigest(""));
  EXPECT_EQ(TemplateTextDigest("").find_first_of("abcdef"), std::string::npos);
}

}  // namespace
}  // namespace bh::test
