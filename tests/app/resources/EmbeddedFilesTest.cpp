// The build's packed table gives back every file of resources/files byte
// for byte, under the HashName of its path.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "files/resources/EmbeddedResources.h"
#include "tests/core/ChildProcess.h"

namespace bh {
namespace {

void ListFiles(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
  DIR* dir = opendir((root + "/" + relative).c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat status {};
    stat((root + "/" + path).c_str(), &status);
    if (S_ISDIR(status.st_mode)) {
      ListFiles(root, path, out);
    } else {
      out.push_back(path);
    }
  }
  closedir(dir);
}

TEST(EmbeddedFiles, ThePackedTableReadsBackEveryFileByteForByte) {
  const char* source = std::getenv("BH_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "BH_SOURCE_DIR is not set";
  const std::string root = std::string(source) + "/resources/files";
  std::vector<std::string> files;
  ListFiles(root, "", files);
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(GetBuiltInFileList(), files);
  for (const std::string& path : files) {
    EXPECT_EQ(LoadEmbeddedResource(HashName(path)), test::ReadFile(root + "/" + path)) << path;
  }
  EXPECT_THROW(LoadEmbeddedResource(HashName("no/such/file.txt")), ResourceNotFoundException);
}

TEST(EmbeddedFiles, ImagesByIdAndSize) {
  EXPECT_EQ(EmbeddedImageSizes(HashName("blank")), (std::vector<int32_t>{16, 20, 24, 32, 48, 64}));
  EXPECT_NE(EmbeddedImageById(HashName("blank"), 64).data, nullptr);
  const EmbeddedBlob missingSize = EmbeddedImageById(HashName("blank"), 40);
  EXPECT_EQ(missingSize.data, nullptr);
  EXPECT_EQ(missingSize.length, 0u);
  // Image names are exact: no picture for a name in other letter case.
  EXPECT_TRUE(EmbeddedImageSizes(HashName("BLANK")).empty());
  EXPECT_EQ(LayoutBlobById(HashName("mainwnd")).data, nullptr);
}

}  // namespace
}  // namespace bh
