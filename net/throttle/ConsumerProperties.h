#pragma once
// The bandwidth properties that every throttled adapter answers: own limits,
// weights and priority groups per direction, the throttle pair, the group
// bucket pairs and the traffic meters. The bandwidth module sets them on
// each limited connection.
#include <cstdint>
#include <span>

#include "core/object/HashName.h"
#include "core/object/Value.h"
#include "net/NetIds.h"

namespace bh {

class AdapterConsumer;


static_assert(kInLimitKey == HashName("inlimit") && kOutLimitKey == HashName("outlimit"));
static_assert(kInPriorityKey == HashName("inpriority") && kOutPriorityKey == HashName("outpriority"));
static_assert(kInPriorityGroupKey == HashName("inprioritygroup"));
static_assert(kOutPriorityGroupKey == HashName("outprioritygroup"));
static_assert(kThrottlesKey == HashName("throttles"));

// Applies a consumer property to the incoming consumer and to every outgoing
// one. False, changing nothing, for any other key.
bool SetConsumerProperty(const Value& key, const Value& value, AdapterConsumer& incoming,
                         std::span<AdapterConsumer* const> outgoing);

}  // namespace bh
