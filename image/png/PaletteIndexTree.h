#pragma once
// Finds the palette index of an RGBA colour: a 16-way tree eight levels deep,
// each level choosing its child by one bit of every channel (least significant
// bit first), so a look-up takes eight steps and no hashing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

class PaletteIndexTree {
 public:
  PaletteIndexTree();
  // Sets the colour's index; a later index for the same colour wins.
  // Throws std::bad_alloc when out of memory.
  void Add(uint8_t r, uint8_t g, uint8_t b, uint8_t a, int index);
  // The colour's index, or -1.
  int Get(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const;

 private:
  struct Node {
    std::array<int32_t, 16> children;
    int32_t index = -1;
    Node() { children.fill(-1); }
  };
  static unsigned Child(uint8_t r, uint8_t g, uint8_t b, uint8_t a, unsigned bit) {
    return 8 * ((r >> bit) & 1) + 4 * ((g >> bit) & 1) + 2 * ((b >> bit) & 1) + ((a >> bit) & 1);
  }
  std::vector<Node> nodes_;
};

}  // namespace bh
