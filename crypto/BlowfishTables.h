#pragma once
// Blowfish's initial P-array and S-boxes, the digits of pi; the bcrypt key
// setup starts from them.
#include <cstdint>

namespace bh {

extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4][256];

}  // namespace bh
