#include "web/access/UserLevels.h"

#include <algorithm>
#include <iterator>

#include "core/object/HashName.h"
#include "core/object/PropertyMap.h"

namespace bh {

uint32_t LevelNumberOf(const Value& value) noexcept {
  switch (value.Type()) {
    case ValueType::UInt32: return value.AsUInt32();
    case ValueType::Int32: return static_cast<uint32_t>(value.AsInt32());
    case ValueType::UInt64: return static_cast<uint32_t>(value.AsUInt64());
    case ValueType::Int64: return static_cast<uint32_t>(value.AsInt64());
    default: return 0;
  }
}

std::string LevelIdName(uint32_t level) {
  // Ten thresholds: "owner" has none and takes everything above 90.
  static constexpr uint32_t kThresholds[] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  const auto* found = std::lower_bound(std::begin(kThresholds), std::end(kThresholds), level);
  return kUserLevels[found - std::begin(kThresholds)].name;
}

std::string LevelDisplayName(uint32_t level) {
  std::string name = LevelIdName(level);
  if (const uint32_t rest = level % 10; rest != 0) name += "+" + std::to_string(rest);
  return name;
}

Value EnumLevels() {
  ValueList list;
  for (const UserLevel& row : kUserLevels) {
    PropertyMap entry;
    entry.Set(Value(HashName("name")), Value(row.name));
    entry.Set(Value(HashName("level")), Value(row.level));
    list.push_back(Value(std::move(entry)));
  }
  return Value(std::move(list));
}

}  // namespace bh
