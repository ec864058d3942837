#pragma once
// Overwriting secrets (keys, passwords, their intermediate state) when they
// are dropped, in a way the compiler does not remove as a dead store.
#include <cstddef>
#include <string>

namespace bh {

void WipeMemory(void* p, size_t len);

// Wipes the characters of the string, then empties it.
void WipeString(std::string& secret);

}  // namespace bh
