// The id tables (the *Ids.h file of each module) are the only place where a
// property key, message id or type id is written as a number: each value is
// defined once under one name, a quoted word after an entry is the word it
// hashes, and no source file outside the tables defines an id literal of its
// own, repeats a table value as a bare number or registers a hook under a
// bare key.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/HashName.h"

namespace bh {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSourceFolders[] = {"platform", "core",     "base", "crypto", "image", "files", "net",
                                          "web",      "onion",    "services", "os", "gui",   "app",   "tests"};

struct SourceFile {
  std::string path;  // relative to the source folder
  std::vector<std::string> lines;
};

bool IsIdTable(const std::string& path) { return path.size() > 5 && path.ends_with("Ids.h"); }

std::vector<SourceFile> ReadSources(const fs::path& root) {
  std::vector<SourceFile> files;
  for (const char* folder : kSourceFolders) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      SourceFile file{fs::relative(entry.path(), root).generic_string(), {}};
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) file.lines.push_back(line);
      files.push_back(std::move(file));
    }
  }
  return files;
}

// A hash spreads its bits; flags, masks, limits and code bases repeat a digit
// (0x80000000, 0x3FFFFFFF, 0x0100C803) and are not ids.
bool LooksLikeHash(const std::string& hex) {
  if (hex.size() != 8) return false;
  std::map<char, int> counts;
  for (char c : hex) ++counts[char(std::tolower(static_cast<unsigned char>(c)))];
  for (const auto& [digit, count] : counts) {
    if (count > 3) return false;
  }
  return true;
}

const std::regex kDefinition(R"re(\buint32_t\s+(k\w+)\s*=\s*0x([0-9A-Fa-f]{8})u?\s*;(\s*//\s*"([^"]*)")?)re");
const std::regex kLiteral(R"(\b0x([0-9A-Fa-f]{8})u?\b)");
const std::regex kBareHookKey(R"(Add\w*Hook\(\s*[0-9])");

struct TableEntry {
  std::string where;
  std::string name;
};

class IdTables : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("BH_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "BH_SOURCE_DIR is not set";
    sources_ = ReadSources(root);
    ASSERT_FALSE(sources_.empty());
  }
  std::vector<SourceFile> sources_;
};

TEST_F(IdTables, EachValueIsDefinedOnceAndEachQuotedWordHashesToIt) {
  std::map<uint32_t, TableEntry> table;
  for (const SourceFile& file : sources_) {
    if (!IsIdTable(file.path)) continue;
    for (size_t i = 0; i < file.lines.size(); ++i) {
      std::smatch m;
      if (file.lines[i].find("0x") == std::string::npos || !std::regex_search(file.lines[i], m, kDefinition)) continue;
      const uint32_t value = uint32_t(std::stoul(m[2].str(), nullptr, 16));
      const std::string where = file.path + ":" + std::to_string(i + 1);
      const auto [it, added] = table.emplace(value, TableEntry{where, m[1].str()});
      EXPECT_TRUE(added) << "0x" << m[2] << " is " << m[1] << " at " << where << " and " << it->second.name
                         << " at " << it->second.where;
      if (m[4].matched) {
        EXPECT_EQ(HashName(m[4].str()), value) << where << ": \"" << m[4] << "\" does not hash to 0x" << m[2];
      }
    }
  }
  // The tables hold the ids of every module; an empty result means the scan
  // no longer finds them.
  EXPECT_GT(table.size(), 200u);
}

TEST_F(IdTables, NoIdLiteralOutsideTheTables) {
  std::map<uint32_t, std::string> tableValues;
  for (const SourceFile& file : sources_) {
    if (!IsIdTable(file.path)) continue;
    for (const std::string& line : file.lines) {
      if (line.find("0x") == line.npos) continue;
      std::smatch m;
      if (std::regex_search(line, m, kDefinition)) tableValues[uint32_t(std::stoul(m[2].str(), nullptr, 16))] = m[1];
    }
  }
  for (const SourceFile& file : sources_) {
    // The window system's constants are the platform's own numbers, not hashes;
    // the hashing tests compare names with their hashes on purpose.
    if (IsIdTable(file.path) || file.path.starts_with("platform/") || file.path.starts_with("tests/platform/") ||
        file.path == "tests/core/HashNameTest.cpp" || file.path == "tests/core/InterfaceIdTest.cpp") {
      continue;
    }
    const bool test = file.path.starts_with("tests/");
    for (size_t i = 0; i < file.lines.size(); ++i) {
      const std::string& line = file.lines[i];
      // Most lines hold neither a number nor a hook; the patterns are slow.
      if (line.find("0x") == line.npos && line.find("Hook(") == line.npos) continue;
      const std::string where = file.path + ":" + std::to_string(i + 1);
      std::smatch m;
      // Interface ids live with their interface.
      if (std::regex_search(line, m, kDefinition) && m[1] != "kId" && LooksLikeHash(m[2].str())) {
        ADD_FAILURE() << where << ": id " << m[1] << " = 0x" << m[2] << " belongs in an id table";
        continue;
      }
      // Tests run hooks of their own on their own application objects.
      if (!test && std::regex_search(line, kBareHookKey)) {
        ADD_FAILURE() << where << ": a hook key belongs in core/app/HookKeys.h";
      }
      const size_t text = line.find_first_not_of(" \t");
      if (text == std::string::npos || line.compare(text, 2, "//") == 0 || line.find("static_assert") != line.npos ||
          line.find("kId = ") != line.npos) {
        continue;
      }
      for (auto it = std::sregex_iterator(line.begin(), line.end(), kLiteral); it != std::sregex_iterator(); ++it) {
        const uint32_t value = uint32_t(std::stoul((*it)[1].str(), nullptr, 16));
        const auto named = tableValues.find(value);
        if (named != tableValues.end()) {
          ADD_FAILURE() << where << ": 0x" << (*it)[1] << " is " << named->second << " of the id tables";
        }
      }
    }
  }
}

}  // namespace
}  // namespace bh
