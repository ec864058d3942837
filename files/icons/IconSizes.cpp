#include "files/icons/IconSizes.h"

#include <atomic>

namespace bh {
namespace {

std::atomic<uint32_t> gSmallIconHeight{16};
std::atomic<uint32_t> gLargeIconHeight{32};

}  // namespace

uint32_t PickIconSize(uint32_t request) {
  for (auto it = kIconSizes.rbegin(); it != kIconSizes.rend(); ++it) {
    if (*it <= request) return *it;
  }
  return kIconSizes.front();
}

uint32_t PickLargeIconSize(int32_t request) {
  for (uint32_t size : kIconSizes) {
    if (int32_t(size) > request) return size;
  }
  return kIconSizes.back();
}

uint32_t GetSmallIconSize() { return PickIconSize(gSmallIconHeight.load()); }
uint32_t GetLargeIconSize() { return PickIconSize(gLargeIconHeight.load()); }

void SetSystemIconHeights(uint32_t small, uint32_t large) {
  gSmallIconHeight.store(small);
  gLargeIconHeight.store(large);
}

}  // namespace bh
