#include "net/address/AddressGroupKey.h"

namespace bh {
namespace {

bool IsSixToFour(const PackedAddress& a) {
  return a.size() == kPackedIpv6Size && static_cast<uint8_t>(a[0]) == 0x20 && static_cast<uint8_t>(a[1]) == 0x02;
}

// Keeps `whole` bytes, then `partial` byte masked, and zeroes the rest.
PackedAddress KeepPrefix(const PackedAddress& a, size_t whole, uint8_t mask) {
  PackedAddress key(a.size(), '\0');
  for (size_t i = 0; i < whole; ++i) key[i] = a[i];
  key[whole] = static_cast<char>(static_cast<uint8_t>(a[whole]) & mask);
  return key;
}

}  // namespace

PackedAddress AddressGroupKey(const PackedAddress& address) {
  if (IsPackedIpv4(address)) return KeepPrefix(address, 2, 0xF0);
  if (IsSixToFour(address)) return KeepPrefix(address, 4, 0xF0);
  if (IsPackedIpv6(address)) return KeepPrefix(address, 5, 0xFF);
  return address;
}

PackedAddress AddressGroupKeyNarrow(const PackedAddress& address) {
  if (IsPackedIpv4(address)) return KeepPrefix(address, 3, 0xC0);
  if (IsSixToFour(address)) return KeepPrefix(address, 5, 0xC0);
  if (IsPackedIpv6(address)) return KeepPrefix(address, 6, 0xFF);
  return address;
}

}  // namespace bh
