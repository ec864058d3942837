#pragma once
// The program's embedded icon pictures as the icon code looks them up: per
// image id (the HashName of the icon's name) the sizes stored and the
// stored bytes of each size (the PNG file, compressed, verified and
// scrambled as EmbeddedIconFile.h reads it).
//
// The tables belong to the embedded resources, which register theirs when
// the program starts (app/resources); tests make sources of their own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace bh {

struct EmbeddedImage {
  uint32_t id;
  uint32_t size;
  const unsigned char* data;
  size_t length;
};

class EmbeddedImageSource {
 public:
  EmbeddedImageSource() = default;
  explicit EmbeddedImageSource(std::span<const EmbeddedImage> images);

  void Add(std::span<const EmbeddedImage> images);
  // The sizes stored for the id, ascending; empty when it has none.
  std::vector<uint32_t> Sizes(uint32_t id) const;
  // The stored bytes; empty when the id or size is not stored.
  std::string_view Bytes(uint32_t id, uint32_t size) const;

 private:
  std::vector<EmbeddedImage> images_;  // ordered by id, then size
};

// The program's own images. Registration runs in static initialisers;
// look-ups run on the main thread and the icon worker afterwards.
void RegisterEmbeddedImages(std::span<const EmbeddedImage> images);
const EmbeddedImageSource& ProcessEmbeddedImages();

}  // namespace bh
