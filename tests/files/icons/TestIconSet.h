#pragma once
// A small set of embedded icon pictures made at test time: single-colour
// squares, packed the way the program stores its own.
#include <cstdint>
#include <string>
#include <vector>

#include "core/object/HashName.h"
#include "files/icons/EmbeddedIconFile.h"
#include "files/icons/EmbeddedImages.h"
#include "image/png/PngEncoder.h"

namespace bh::test {

inline std::string SquarePng(uint32_t size, uint32_t rgba) {
  std::vector<uint8_t> pixels;
  for (uint32_t i = 0; i < size * size; ++i) {
    for (int shift : {24, 16, 8, 0}) pixels.push_back(uint8_t(rgba >> shift));
  }
  std::vector<uint8_t> png;
  PngEncodeToVector(png, pixels, size, size);
  return std::string(png.begin(), png.end());
}

class TestIconSet {
 public:
  // Adds the stored form of `data` (a PNG file unless the test says
  // otherwise) for the name at one size.
  void AddData(const std::string& name, uint32_t size, const std::string& data) {
    stored_.push_back(data);
    images_.push_back({HashName(name), size, nullptr, 0});
  }
  void Add(const std::string& name, uint32_t size, uint32_t rgba) {
    AddData(name, size, PackEmbeddedIcon(SquarePng(size, rgba), HashName(name)));
  }
  // The source over what was added; valid while the set lives and nothing
  // more is added.
  const EmbeddedImageSource& Source() {
    for (size_t i = 0; i < images_.size(); ++i) {
      images_[i].data = reinterpret_cast<const unsigned char*>(stored_[i].data());
      images_[i].length = stored_[i].size();
    }
    source_ = EmbeddedImageSource(images_);
    return source_;
  }

 private:
  std::vector<std::string> stored_;
  std::vector<EmbeddedImage> images_;
  EmbeddedImageSource source_;
};

}  // namespace bh::test
