#pragma once
// The sizes icons come in. Every request is mapped onto a fixed ladder of
// fifteen sizes, and widgets pick their sizes from it.
#include <array>
#include <cstdint>

namespace bh {

inline constexpr std::array<uint32_t, 15> kIconSizes = {16,  20,  24,  32,  48,  64,  80, 96,
                                                        112, 128, 160, 192, 224, 256, 312};

// The largest size not above `request`; 16 below that.
uint32_t PickIconSize(uint32_t request);
// The smallest size strictly above `request` (compared signed); 312 at the
// top. For stepping up from a picked size.
uint32_t PickLargeIconSize(int32_t request);

// PickIconSize of the window system's small and normal icon heights.
uint32_t GetSmallIconSize();
uint32_t GetLargeIconSize();
// The heights the window system draws icons at, 16 and 32 until it says
// otherwise.
void SetSystemIconHeights(uint32_t small, uint32_t large);

}  // namespace bh
