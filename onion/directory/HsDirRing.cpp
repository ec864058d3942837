#include "onion/directory/HsDirRing.h"

#include <map>

#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "crypto/Digest.h"
#include "onion/OnionUsage.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"
#include "onion/directory/TimePeriod.h"

namespace bh {

namespace {
constexpr uint32_t kRingFlags = relayflag::kFast | relayflag::kHsDir | relayflag::kRunning | relayflag::kStable;
constexpr uint32_t kMaxCount = 8;
}  // namespace

uint32_t HsDirCount(const Value& value, uint32_t fallback) {
  if (value.IsEmpty() || value.IsAbsent()) return fallback;
  if (!value.IsInteger()) return 1;
  const uint64_t v = value.ToUInt64Or(0);
  if (v == 0) return 1;
  return v > kMaxCount ? kMaxCount : static_cast<uint32_t>(v);
}

ValueList HsDirRing(IObj* directory, const std::string& blindedKey, uint64_t period, uint64_t lengthMinutes,
                    const std::string& srv, uint32_t replicas, uint32_t spread) {
  OnionUsageScope usage(14);
  ValueList lists;
  IChildList* table = CastTo<IChildList>(
      FindChildByValue(CastTo<IChildList>(directory), Value(dirkey::kEntries), Value(dirkey::kType)));
  if (table == nullptr) return lists;
  const std::string periodBytes = BigEndian64(period);
  const std::string lengthBytes = BigEndian64(lengthMinutes);
  std::map<std::string, InterfacePtr<IObj>> ring;
  for (const auto& child : table->Data()) {
    IProp* relay = CastTo<IProp>(child.Get());
    if (relay == nullptr) continue;
    const Value flags = relay->Get(Value(dirkey::kFlags));
    if (!flags.IsInteger() || (flags.ToUInt32Or(0) & kRingFlags) != kRingFlags) continue;
    if (relay->Get(Value(dirkey::kMd)).GetString().empty()) continue;
    const std::string position =
        Sha3_256("node-idx" + relay->Get(Value(dirkey::kEdPubKey)).GetString() + srv + periodBytes + lengthBytes);
    ring[position] = child;
  }
  if (ring.empty()) return lists;
  for (uint64_t replica = 1; lists.size() < replicas; ++replica) {
    const std::string position = Sha3_256("store-at-idx" + blindedKey + BigEndian64(replica) + lengthBytes + periodBytes);
    MapList targets;
    auto it = ring.lower_bound(position);
    for (uint32_t taken = 0; taken < spread && !ring.empty(); ++taken) {
      if (it == ring.end()) it = ring.begin();
      targets.push_back(MakeRelayTarget(it->second.Get()));
      it = ring.erase(it);
    }
    lists.emplace_back(std::move(targets));
  }
  return lists;
}

}  // namespace bh
