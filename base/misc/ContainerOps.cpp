#include "base/misc/ContainerOps.h"

#include "core/object/PropertyMap.h"

namespace bh {

PropertyMap MergeProperties(const PropertyMap& overlay, PropertyMap base) {
  for (const auto& [key, value] : overlay) base.FindOrInsert(key).Assign(value);
  return base;
}

}  // namespace bh
