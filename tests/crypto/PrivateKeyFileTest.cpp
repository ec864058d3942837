#include "crypto/PrivateKeyFile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

class PrivateKeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("BH_TEST_ROOT");
    std::string pattern = (fs::path(root ? root : "/tmp") / "keys.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    oldMask_ = umask(022);
  }
  void TearDown() override {
    umask(oldMask_);
    fs::remove_all(folder_);
  }

  static mode_t Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
  mode_t oldMask_ = 0;
};

TEST_F(PrivateKeyFileTest, NewAndReplacedKeysAreOwnerOnly) {
  const fs::path key = folder_ / "private.pem";
  ASSERT_EQ(WritePrivateKeyFile(key.string(), "first key"), 0);
  EXPECT_EQ(Mode(key), 0600u);
  EXPECT_EQ(Read(key), "first key");

  // A key file left readable by others is replaced by an owner-only one.
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  ASSERT_EQ(WritePrivateKeyFile(key.string(), "second key"), 0);
  EXPECT_EQ(Mode(key), 0600u);
  EXPECT_EQ(Read(key), "second key");

  // No temporary file stays behind.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(PrivateKeyFileTest, FailureLeavesNothing) {
  EXPECT_EQ(WritePrivateKeyFile((folder_ / "missing" / "private.pem").string(), "key"), ENOENT);
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
  EXPECT_EQ(WritePrivateKeyFile("", "key"), ENOENT);
}

}  // namespace
}  // namespace bh
