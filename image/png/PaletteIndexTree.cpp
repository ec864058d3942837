#include "image/png/PaletteIndexTree.h"

namespace bh {

PaletteIndexTree::PaletteIndexTree() : nodes_(1) {}

void PaletteIndexTree::Add(uint8_t r, uint8_t g, uint8_t b, uint8_t a, int index) {
  size_t node = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    const unsigned c = Child(r, g, b, a, bit);
    if (nodes_[node].children[c] < 0) {
      nodes_.emplace_back();
      nodes_[node].children[c] = int32_t(nodes_.size() - 1);
    }
    node = size_t(nodes_[node].children[c]);
  }
  nodes_[node].index = index;
}

int PaletteIndexTree::Get(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const {
  size_t node = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    const int32_t next = nodes_[node].children[Child(r, g, b, a, bit)];
    if (next < 0) return -1;
    node = size_t(next);
  }
  return nodes_[node].index;
}

}  // namespace bh
