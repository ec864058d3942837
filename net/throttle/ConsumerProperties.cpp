#include "net/throttle/ConsumerProperties.h"

#include <array>
#include <vector>

#include "core/meter/TrafficMeter.h"
#include "net/NetValue.h"
#include "net/throttle/AdapterConsumer.h"
#include "net/throttle/GroupBucket.h"

namespace bh {
namespace {

using ThrottlePair = std::array<InterfacePtr<IProducer>, 2>;

// Both null unless the value lists at least two objects (an ObjectList, or
// a List of object Values); elements that are no throttle count as null.
ThrottlePair ReadThrottles(const Value& value) {
  ThrottlePair pair;
  if (value.Type() == ValueType::ObjectList) {
    const ObjectList& list = value.GetObjectList();
    if (list.size() >= 2) {
      for (size_t i = 0; i < 2; ++i) pair[i] = InterfacePtr<IProducer>(list[i].Get());
    }
  } else if (value.Type() == ValueType::List) {
    const ValueList& list = value.GetList();
    if (list.size() >= 2 && list[0].Type() == ValueType::Object && list[1].Type() == ValueType::Object) {
      for (size_t i = 0; i < 2; ++i) pair[i] = InterfacePtr<IProducer>(list[i].AsObj());
    }
  }
  return pair;
}

void SetMeters(const Value& value, AdapterConsumer& incoming, std::span<AdapterConsumer* const> outgoing) {
  const PointerList& all = value.GetPointerList();
  std::vector<TrafficMeter*> in;
  std::vector<TrafficMeter*> out;
  // Everything before the first null is incoming; without a null it is all
  // outgoing.
  bool split = false;
  for (void* entry : all) {
    if (!split && entry == nullptr) {
      split = true;
      in = std::move(out);
      out.clear();
      continue;
    }
    if (entry) out.push_back(static_cast<TrafficMeter*>(entry));
  }
  incoming.SetMeters(std::move(in));
  for (AdapterConsumer* consumer : outgoing) consumer->SetMeters(out);
}

void SetBuckets(const Value& value, AdapterConsumer& incoming, std::span<AdapterConsumer* const> outgoing) {
  const PointerList& pairs = value.GetPointerList();
  GroupBucketPair* first = nullptr;
  GroupBucketPair* second = nullptr;
  if (value.Type() == ValueType::PointerList && pairs.size() == 2) {
    first = static_cast<GroupBucketPair*>(pairs[0]);
    second = static_cast<GroupBucketPair*>(pairs[1]);
  }
  incoming.SetBuckets(first ? &first->incoming : nullptr, second ? &second->incoming : nullptr);
  for (AdapterConsumer* consumer : outgoing) {
    consumer->SetBuckets(first ? &first->outgoing : nullptr, second ? &second->outgoing : nullptr);
  }
}

}  // namespace

bool SetConsumerProperty(const Value& key, const Value& value, AdapterConsumer& incoming,
                         std::span<AdapterConsumer* const> outgoing) {
  if (!key.IsInteger()) return false;
  const uint64_t id = key.ToUInt64Or(~0ull);
  if (id > 0xFFFFFFFFull) return false;
  const uint32_t number = ValueLow32(value);
  switch (uint32_t(id)) {
    case kInLimitKey:
      incoming.SetOwnLimit(number);
      return true;
    case kOutLimitKey:
      for (AdapterConsumer* consumer : outgoing) consumer->SetOwnLimit(number);
      return true;
    case kInPriorityKey:
      incoming.SetWeight(number);
      return true;
    case kOutPriorityKey:
      for (AdapterConsumer* consumer : outgoing) consumer->SetWeight(number);
      return true;
    case kInPriorityGroupKey:
      incoming.SetPriorityGroup(number);
      return true;
    case kOutPriorityGroupKey:
      for (AdapterConsumer* consumer : outgoing) consumer->SetPriorityGroup(number);
      return true;
    case kThrottlesKey: {
      ThrottlePair pair = ReadThrottles(value);
      incoming.ReplaceThrottle(std::move(pair[0]));
      for (AdapterConsumer* consumer : outgoing) consumer->ReplaceThrottle(pair[1]);
      return true;
    }
    case kGroupBucketsPropertyId:
      SetBuckets(value, incoming, outgoing);
      return true;
    case kTrafficMetersPropertyId:
      SetMeters(value, incoming, outgoing);
      return true;
    default:
      return false;
  }
}

}  // namespace bh
