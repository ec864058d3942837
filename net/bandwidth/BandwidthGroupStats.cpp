#include "net/bandwidth/BandwidthGroupStats.h"

#include "base/text/NumberText.h"
#include "core/registry/ClassRegistration.h"
#include "net/bandwidth/BandwidthKeys.h"
#include "net/bandwidth/BandwidthRules.h"

namespace bh {
namespace {

const ClassRegistration kBandwidthGroupRegistration(service::kBandwidth, bwkey::kGroupType,
                                                    MakeObject<BandwidthGroupStats>);

// The new share of a group's priority levels: its default.
constexpr uint32_t kDefaultPriorityGroup = 4;

}  // namespace

BandwidthGroupStats::BandwidthGroupStats() {
  throttle_.incoming.SetLevel(kDefaultPriorityGroup);
  throttle_.outgoing.SetLevel(kDefaultPriorityGroup);
}

PropertyMap BandwidthGroupStats::Setup(PropertyMap properties, const ConstructionStack& stack) {
  return SetupFromProperties(properties, stack);
}

void BandwidthGroupStats::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ObjectImpl::Finish(std::move(remaining), stack);
  Set(Value(bwkey::kStIn), Value(static_cast<void*>(&store_.In())));
  Set(Value(bwkey::kStOut), Value(static_cast<void*>(&store_.Out())));
  Set(Value(bwkey::kThrottleGroup), Value(static_cast<void*>(&throttle_)));
  store_.Start(StoreName());
}

void BandwidthGroupStats::Destroy(PropertyMap properties) {
  store_.Stop();
  ObjectImpl::Destroy(std::move(properties));
}

std::string BandwidthGroupStats::StoreName() {
  return "bandwidth_group_" + GetRef(Value(bwkey::kName)).GetString();
}

void BandwidthGroupStats::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (!key.IsInteger()) return;
  const uint32_t id = uint32_t(key.ToUInt64Or(0));
  const std::string& text = newValue.GetString();
  switch (id) {
    case bwkey::kInConnShare: throttle_.incoming.SetWeightPercent(ParseUInt(text)); break;
    case bwkey::kOutConnShare: throttle_.outgoing.SetWeightPercent(ParseUInt(text)); break;
    case bwkey::kInPrioGroup: throttle_.incoming.SetLevel(ParseUInt(text)); break;
    case bwkey::kOutPrioGroup: throttle_.outgoing.SetLevel(ParseUInt(text)); break;
    case bwkey::kInLimit: throttle_.incoming.SetRate(ParseScaledNumber(text)); break;
    case bwkey::kOutLimit: throttle_.outgoing.SetRate(ParseScaledNumber(text)); break;
    default: break;
  }
}

}  // namespace bh
