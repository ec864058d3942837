#pragma once
// The onion-service directory ring: relays that are fast, hsdir, running
// and stable and have a microdescriptor get a position from their Ed25519
// identity, the shared random value and the period; each descriptor copy
// (replica) gets a position from the blinded key, and the relays that
// follow it on the ring hold that copy. Rebuilt from the relay table at
// every call; no relay is in two replicas' lists. Main thread only.
#include <cstdint>
#include <string>

#include "core/object/Value.h"

namespace bh {

struct IObj;

// One entry per replica (empty when no relay qualifies), each a Value list
// of relay target maps in ring order.
ValueList HsDirRing(IObj* directory, const std::string& blindedKey, uint64_t period, uint64_t lengthMinutes,
                    const std::string& srv, uint32_t replicas, uint32_t spread);

// A consensus count parameter as a count: 1..8, 0 counts as 1, larger as
// 8, a missing value gives `fallback`, anything else 1.
uint32_t HsDirCount(const Value& value, uint32_t fallback);

}  // namespace bh
