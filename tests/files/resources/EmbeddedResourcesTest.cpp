#include "files/resources/EmbeddedResources.h"

#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "files/stream/CompressionException.h"
#include "files/stream/IStrm.h"
#include "files/stream/StreamSHA1HashVerifier.h"

namespace bh {
namespace {

// Incompressible bytes over several blocks, so the stream has more than one.
std::string NoiseBytes(size_t count) {
  std::string bytes(count, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = char(state >> 24);
  }
  return bytes;
}

struct Table {
  std::span<const EmbeddedFile> earlier = RegisteredEmbeddedFiles();
  std::vector<std::string> packed;
  std::vector<EmbeddedFile> files;
  explicit Table(const std::vector<std::pair<std::string, std::string>>& contents) {
    packed.reserve(contents.size());
    for (const auto& [path, content] : contents) {
      packed.push_back(PackEmbeddedBlob(content, HashName(path)));
    }
    for (size_t i = 0; i < contents.size(); ++i) {
      files.push_back({HashName(contents[i].first), contents[i].first.c_str(),
                       reinterpret_cast<const unsigned char*>(packed[i].data()), uint32_t(packed[i].size())});
    }
    std::sort(files.begin(), files.end(), [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.id < b.id; });
    RegisterEmbeddedFiles(files);
  }
  ~Table() { RegisterEmbeddedFiles(earlier); }
};

TEST(EmbeddedResources, PackedFilesReadBackByteForByte) {
  const std::string big = NoiseBytes(70000);
  const std::vector<std::pair<std::string, std::string>> contents = {
      {"templates/admin.html", "<p>admin</p>\n"}, {"empty.txt", ""}, {"captchas/c1.png", big}};
  Table table(contents);
  for (const auto& [path, content] : contents) {
    EXPECT_EQ(LoadEmbeddedResource(HashName(path)), content) << path;
    EXPECT_EQ(LoadEmbeddedResource(HashName(path)), content) << path << " (second time)";
  }
  // A folder, a leading "/", or "\\" between the parts name nothing.
  for (const char* missing : {"templates", "/templates/admin.html", "templates\\admin.html"}) {
    EXPECT_THROW(LoadEmbeddedResource(HashName(missing)), ResourceNotFoundException) << missing;
    const EmbeddedBlob blob = GetEmbeddedData(HashName(missing));
    EXPECT_EQ(blob.data, nullptr);
    EXPECT_EQ(blob.length, 0u);
  }
  EXPECT_EQ(GetBuiltInFileList(), (std::vector<std::string>{"captchas/c1.png", "empty.txt", "templates/admin.html"}));
  EXPECT_EQ(GetBuiltInDirectoryList(), (std::vector<std::string>{"captchas", "templates"}));
}

TEST(EmbeddedResources, DamagedBlobsThrowTheStreamsExceptions) {
  const std::string content = NoiseBytes(40000);
  const uint32_t id = HashName("files/picture.jpg");
  const std::string packed = PackEmbeddedBlob(content, id);
  ASSERT_EQ(UnpackEmbeddedBlob(id, packed), content);
  // Cut inside the last block's check value.
  EXPECT_THROW(UnpackEmbeddedBlob(id, std::string_view(packed).substr(0, packed.size() - 1)), IStrm::EndException);
  // One byte of a block's data changed.
  std::string changed = packed;
  changed[40] ^= 0x01;
  EXPECT_THROW(UnpackEmbeddedBlob(id, changed), StreamSHA1HashVerifier::StreamHashFailException);
  // Another file's id does not verify these blocks.
  EXPECT_THROW(UnpackEmbeddedBlob(HashName("other"), packed), StreamSHA1HashVerifier::StreamHashFailException);
  // Ending inside the salt reads as an end: nothing, without an exception.
  EXPECT_EQ(UnpackEmbeddedBlob(id, std::string_view(packed).substr(0, 5)), "");
}

}  // namespace
}  // namespace bh
