#pragma once
// One bandwidth group (class "bandwidth_group" of the "bandwidth" service):
// a child of the bandwidth service holding the group's lines of the rules
// file as properties, its throttle record (the group buckets the throttles
// share among the group's connections) and its two traffic meters, kept in
// the statistics file "bandwidth_group_<name>". It publishes plain pointers
// to the meters (`st_in`, `st_out`) and to the record (`throttle_group`);
// they stay valid while the object lives, which whoever holds them ensures
// with a reference. Main thread.
#include <string>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/bandwidth/StatisticsStore.h"
#include "net/throttle/GroupBucket.h"

namespace bh {

// The record that the throttles read through a stream's group buckets:
// per direction the connection share (weight percent), the priority group,
// the limit and the throttles' own three words.
using ThrottleGroupParams = GroupBucketPair;

class BandwidthGroupStats : public ObjectImpl<PropertyObjectBase> {
 public:
  BandwidthGroupStats();

  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;

  // "bandwidth_group_" and the group's name.
  std::string StoreName();
  ThrottleGroupParams& Throttle() noexcept { return throttle_; }
  StatisticsStore& Store() noexcept { return store_; }

 private:
  ThrottleGroupParams throttle_;
  StatisticsStore store_;
};

}  // namespace bh
