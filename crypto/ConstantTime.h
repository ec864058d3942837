#pragma once
// Comparing secrets (MACs, authenticators, hashes of passwords, keys posted
// back by a client) without the time taken telling how many leading bytes of
// a guess were right.
#include <string_view>

namespace bh {

// Whether `a` and `b` hold the same bytes. The time depends only on the
// lengths: the length of a MAC or hash is no secret, so unequal lengths
// answer at once.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace bh
