#pragma once
// Small operations that many page services and the site library share.
#include <cstdint>

#include "core/object/IProp.h"

namespace bh {

// Adds `delta` to an integer property (any integer kind; anything else
// counts as 0), with 64-bit wrap-around, stores the sum as a signed 64-bit
// Value through Set (so listeners hear of it) and answers it.
int64_t AddToIntProperty(IProp& object, const Value& key, int64_t delta);

}  // namespace bh
