#pragma once
// Whether a relay the directory offers is related to one already in use:
// the same relay, a relay in the same network (IPv4 /20, IPv6 /48), or a
// relay of a family both sides declare. Circuits test middle relays against
// their endpoint and hops; the guard set tests guard candidates.
#include "core/object/IObj.h"

namespace bh {

class PropertyMap;

// `relay` is a relay description map; `hop` any object whose "idhash",
// "location4", "location6" and "family" are read through IProp.
bool RelayConflictsWithHop(const PropertyMap& relay, IObj* hop);
// The same test between a circuit's endpoint map and an offered relay map.
bool RelayConflictsWithEndpoint(const PropertyMap& endpoint, const PropertyMap& relay);

}  // namespace bh
