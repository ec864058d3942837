#include "files/resources/EmbeddedResources.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/object/HashName.h"
#include "files/icons/EmbeddedImages.h"
#include "files/stream/IStrm.h"
#include "files/stream/MemoryReadStream.h"
#include "files/stream/MemoryStream.h"
#include "files/stream/ScramblingStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"
#include "files/stream/ZlibStream.h"

namespace bh {
namespace {

// The scrambling is no secret; it keeps the built-in files from reading as
// plain text in the executable.
constexpr char kResourceKeyText[] = "Brindlehost built-in files";

std::span<const EmbeddedFile>& FileTable() {
  static std::span<const EmbeddedFile> table;
  return table;
}

// The verifier's name of a resource: one file's blocks do not verify as
// another's.
std::span<const EmbeddedFile>& LayoutTable() {
  static std::span<const EmbeddedFile> table;
  return table;
}

EmbeddedBlob FindBlob(std::span<const EmbeddedFile> table, uint32_t id) {
  const auto it = std::lower_bound(table.begin(), table.end(), id,
                                   [](const EmbeddedFile& file, uint32_t wanted) { return file.id < wanted; });
  if (it == table.end() || it->id != id || !it->data) return {};
  return EmbeddedBlob{it->data, it->length};
}

std::string ResourceNameText(uint32_t id) {
  char text[24];
  std::snprintf(text, sizeof(text), "bhres:%08x", id);
  return text;
}

}  // namespace

void RegisterEmbeddedFiles(std::span<const EmbeddedFile> files) { FileTable() = files; }

std::span<const EmbeddedFile> RegisteredEmbeddedFiles() { return FileTable(); }

struct ExtraEmbeddedFiles::Extra {
  std::string path;
  std::string packed;
};

ExtraEmbeddedFiles::ExtraEmbeddedFiles() : earlier_(FileTable()) {}

ExtraEmbeddedFiles::~ExtraEmbeddedFiles() { FileTable() = earlier_; }

void ExtraEmbeddedFiles::Add(std::string path, std::string_view content) {
  Remove(path);
  auto extra = std::make_unique<Extra>();
  extra->packed = PackEmbeddedBlob(content, HashName(path));
  extra->path = std::move(path);
  extras_.push_back(std::move(extra));
  Register();
}

void ExtraEmbeddedFiles::Remove(std::string_view path) {
  std::erase_if(extras_, [path](const std::unique_ptr<Extra>& extra) { return extra->path == path; });
  Register();
}

void ExtraEmbeddedFiles::Register() {
  table_.clear();
  for (const std::unique_ptr<Extra>& extra : extras_) {
    table_.push_back({HashName(extra->path), extra->path.c_str(),
                      reinterpret_cast<const unsigned char*>(extra->packed.data()),
                      static_cast<uint32_t>(extra->packed.size())});
  }
  for (const EmbeddedFile& file : earlier_) {
    const bool replaced = std::any_of(table_.begin(), table_.end(), [&](const EmbeddedFile& own) { return own.id == file.id; });
    if (!replaced) table_.push_back(file);
  }
  std::sort(table_.begin(), table_.end(), [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.id < b.id; });
  FileTable() = table_;
}

EmbeddedBlob GetEmbeddedData(uint32_t id) { return FindBlob(FileTable(), id); }

void RegisterEmbeddedLayouts(std::span<const EmbeddedFile> layouts) { LayoutTable() = layouts; }

EmbeddedBlob LayoutBlobById(uint32_t layoutId) { return FindBlob(LayoutTable(), layoutId); }

std::vector<int32_t> EmbeddedImageSizes(uint32_t imageId) {
  std::vector<int32_t> sizes;
  for (uint32_t size : ProcessEmbeddedImages().Sizes(imageId)) sizes.push_back(int32_t(size));
  return sizes;
}

EmbeddedBlob EmbeddedImageById(uint32_t imageId, uint32_t size) {
  const std::string_view bytes = ProcessEmbeddedImages().Bytes(imageId, size);
  if (bytes.empty()) return {};
  return EmbeddedBlob{reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size())};
}

std::string UnpackEmbeddedBlob(uint32_t id, std::string_view blob) {
  MemoryReadStream memory(blob);
  ScramblingStream scrambler(memory, kResourceKeyText);
  StreamSHA1HashVerifier verifier(scrambler, ResourceNameText(id), kEmbeddedBlockSize);
  ZlibStream zlib(verifier);
  return zlib.Read(IStrm::kReadAllBytes, true);
}

std::string LoadEmbeddedResource(uint32_t id) {
  const EmbeddedBlob blob = GetEmbeddedData(id);
  if (!blob.data) throw ResourceNotFoundException();
  return UnpackEmbeddedBlob(id, std::string_view(reinterpret_cast<const char*>(blob.data), blob.length));
}

std::string PackEmbeddedBlob(std::string_view content, uint32_t id) {
  MemoryStream medium;
  {
    ScramblingStream scrambler(medium, kResourceKeyText);
    StreamSHA1HashVerifier verifier(scrambler, ResourceNameText(id), kEmbeddedBlockSize);
    ZlibStream zlib(verifier);
    zlib.Write(content);
    zlib.Deflate(true);
    verifier.Flush();
  }
  return medium.Buffer();
}

std::vector<std::string> GetBuiltInFileList() {
  std::vector<std::string> paths;
  for (const EmbeddedFile& file : FileTable()) paths.emplace_back(file.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> GetBuiltInDirectoryList() {
  std::set<std::string> folders;
  for (const EmbeddedFile& file : FileTable()) {
    const std::string_view path = file.path;
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      folders.emplace(path.substr(0, slash));
    }
  }
  return {folders.begin(), folders.end()};
}

}  // namespace bh
