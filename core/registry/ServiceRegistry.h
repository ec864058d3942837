#pragma once
// The process-wide table from a 32-bit service id to the service's class
// factory. A factory is made the first time its id is asked for (any id
// yields one, empty until classes register) and lives until the process
// ends; it counts no references.
#include <cstdint>

#include "core/registry/IFactory.h"
#include "core/ids/CoreIds.h"

namespace bh {

// Service ids: the HashName of the service's word.
namespace service {
inline constexpr uint32_t kRoot = 0;
}  // namespace service

class ServiceRegistry {
 public:
  // The service's factory, without a reference. Never fails.
  static IFactory* GetFactory(uint32_t serviceId);
};

}  // namespace bh
