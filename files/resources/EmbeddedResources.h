#pragma once
// The built-in files that the program carries in its read-only data: the
// page templates, the standard site, captcha pictures, colour schemes and
// small text files such as web addresses. Each is found by the HashName of
// its relative path ("templates/admin.html") and stored packed: a salt and
// scrambling, SHA-1 checked blocks keyed by the file's id, and a gzip stream.
// The build packs resources/files (tools/pack_resources.cpp) and registers
// the table before main; tests make tables of their own.
//
// Look-ups take no lock and allocate nothing; LoadEmbeddedResource unpacks
// anew on every call. Any thread, once registration is over.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exception.h"

namespace bh {

// A packed blob: (null, 0) when the table has no such id.
struct EmbeddedBlob {
  const unsigned char* data = nullptr;
  uint32_t length = 0;
};

// One entry of a table: the path's id, the path and the packed bytes.
struct EmbeddedFile {
  uint32_t id;
  const char* path;
  const unsigned char* data;
  uint32_t length;
};

class ResourceNotFoundException : public Exception {
 public:
  ResourceNotFoundException() : Exception("built-in resource not found") {}
};

inline constexpr uint32_t kEmbeddedBlockSize = 16384;

// Registers the program's table (sorted by id), replacing an earlier one.
void RegisterEmbeddedFiles(std::span<const EmbeddedFile> files);
// The table registered now, for a caller that puts it back after using a
// table of its own.
std::span<const EmbeddedFile> RegisteredEmbeddedFiles();

// For tests and benchmarks: while it lives, the registered table plus the
// files added here (a path added again replaces its earlier bytes); the
// earlier table is registered again when it goes. Main thread.
class ExtraEmbeddedFiles {
 public:
  ExtraEmbeddedFiles();
  ~ExtraEmbeddedFiles();
  ExtraEmbeddedFiles(const ExtraEmbeddedFiles&) = delete;
  ExtraEmbeddedFiles& operator=(const ExtraEmbeddedFiles&) = delete;

  void Add(std::string path, std::string_view content);
  void Remove(std::string_view path);

 private:
  struct Extra;
  void Register();

  std::span<const EmbeddedFile> earlier_;
  std::vector<std::unique_ptr<Extra>> extras_;
  std::vector<EmbeddedFile> table_;
};

EmbeddedBlob GetEmbeddedData(uint32_t id);
// The unpacked bytes. An id without a blob throws ResourceNotFoundException;
// damaged data throws the stream's exceptions (IStrm::EndException,
// StreamSHA1HashVerifier::StreamHashFailException, GZException).
std::string LoadEmbeddedResource(uint32_t id);
// The bytes of one packed blob of `id`.
std::string UnpackEmbeddedBlob(uint32_t id, std::string_view blob);
// The packed form of `content` for `id`, as the build writes it.
std::string PackEmbeddedBlob(std::string_view content, uint32_t id);

// The pictures of the built-in images (the icon tables): an image's pixel
// sizes in ascending order (empty when the table lacks the image), and its
// packed picture at exactly one of them (the empty blob for any other size).
std::vector<int32_t> EmbeddedImageSizes(uint32_t imageId);
EmbeddedBlob EmbeddedImageById(uint32_t imageId, uint32_t size);

// The packed window layouts, registered like the files; the empty blob for
// an id without one.
void RegisterEmbeddedLayouts(std::span<const EmbeddedFile> layouts);
EmbeddedBlob LayoutBlobById(uint32_t layoutId);

// Every path, and every folder that holds a file at any depth, each in
// ascending byte order; fresh lists the caller owns.
std::vector<std::string> GetBuiltInFileList();
std::vector<std::string> GetBuiltInDirectoryList();

}  // namespace bh
