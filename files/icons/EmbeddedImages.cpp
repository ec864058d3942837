#include "files/icons/EmbeddedImages.h"

#include <algorithm>

namespace bh {
namespace {

bool Before(const EmbeddedImage& a, const EmbeddedImage& b) {
  return a.id != b.id ? a.id < b.id : a.size < b.size;
}

EmbeddedImageSource& ProcessSource() {
  static EmbeddedImageSource source;
  return source;
}

}  // namespace

EmbeddedImageSource::EmbeddedImageSource(std::span<const EmbeddedImage> images) { Add(images); }

void EmbeddedImageSource::Add(std::span<const EmbeddedImage> images) {
  images_.insert(images_.end(), images.begin(), images.end());
  std::stable_sort(images_.begin(), images_.end(), Before);
}

std::vector<uint32_t> EmbeddedImageSource::Sizes(uint32_t id) const {
  std::vector<uint32_t> sizes;
  auto it = std::lower_bound(images_.begin(), images_.end(), EmbeddedImage{id, 0, nullptr, 0}, Before);
  for (; it != images_.end() && it->id == id; ++it) {
    if (sizes.empty() || sizes.back() != it->size) sizes.push_back(it->size);
  }
  return sizes;
}

std::string_view EmbeddedImageSource::Bytes(uint32_t id, uint32_t size) const {
  auto it = std::lower_bound(images_.begin(), images_.end(), EmbeddedImage{id, size, nullptr, 0}, Before);
  if (it == images_.end() || it->id != id || it->size != size || !it->data) return {};
  return {reinterpret_cast<const char*>(it->data), it->length};
}

void RegisterEmbeddedImages(std::span<const EmbeddedImage> images) { ProcessSource().Add(images); }

const EmbeddedImageSource& ProcessEmbeddedImages() { return ProcessSource(); }

}  // namespace bh
