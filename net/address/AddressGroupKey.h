#pragma once
// Keys of an address's network neighbourhood, so a client cannot escape a
// limit by hopping to a nearby address. A key has the shape of a packed
// address with port 0; values of any other length are their own key.
#include "net/address/PackedAddress.h"

namespace bh {

// IPv4 /20, IPv6 /48; 6to4 (2002::/16) by the first 20 bits of the embedded
// IPv4 address.
PackedAddress AddressGroupKey(const PackedAddress& address);
// IPv4 /26, IPv6 /56; 6to4 by the first 26 bits of the embedded address.
PackedAddress AddressGroupKeyNarrow(const PackedAddress& address);

}  // namespace bh
