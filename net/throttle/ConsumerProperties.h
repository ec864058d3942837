#pragma once
// The bandwidth properties that every throttled adapter answers: own limits,
// weights and priority groups per direction, the throttle pair, the group
// bucket pairs and the traffic meters. The bandwidth module sets them on
// each limited connection.
#include <cstdint>
#include <span>

#include "core/object/HashName.h"
#include "core/object/Value.h"

namespace bh {

class AdapterConsumer;

inline constexpr uint32_t kInLimitKey = 0x9ED7C59Bu;           // "inlimit"
inline constexpr uint32_t kOutLimitKey = 0x31108C9Cu;          // "outlimit"
inline constexpr uint32_t kInPriorityKey = 0x8CBEBFDEu;        // "inpriority"
inline constexpr uint32_t kOutPriorityKey = 0x0116B33Fu;       // "outpriority"
inline constexpr uint32_t kInPriorityGroupKey = 0xCA2FA16Bu;   // "inprioritygroup"
inline constexpr uint32_t kOutPriorityGroupKey = 0x44BBD96Cu;  // "outprioritygroup"
inline constexpr uint32_t kThrottlesKey = 0x080E758Eu;         // "throttles"
// A PointerList of two GroupBucketPair pointers (either may be null).
inline constexpr uint32_t kGroupBucketsPropertyId = 0x4305221Bu;
// A PointerList of TrafficMeter pointers: the incoming meters, a null, then
// the outgoing meters.
inline constexpr uint32_t kTrafficMetersPropertyId = 0x744429B5u;
// Read only: 1 while the direction is being held back by its throttle.
inline constexpr uint32_t kInLimitedPropertyId = 0xB97F34F6u;
inline constexpr uint32_t kOutLimitedPropertyId = 0x4C855F97u;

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
