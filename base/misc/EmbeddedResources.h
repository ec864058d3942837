#pragma once
// Files built into the executable (the site templates' static files among
// them), found by the HashName id of their name. The build registers the
// files of resources/templates from a static initialiser; tests and
// benchmarks may register more at run time. Registration and look-up run on
// the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Exception.h"

namespace bh {

class ResourceNotFoundException : public Exception {
 public:
  ResourceNotFoundException() : Exception("resource not found") {}
};

// Stores `bytes` under the HashName of `name`, replacing an earlier entry.
void RegisterEmbeddedResource(std::string_view name, std::string bytes);
// Drops the entry of `name`, if any.
void UnregisterEmbeddedResource(std::string_view name);

// The bytes stored under `id`; throws ResourceNotFoundException when none
// are. The bytes are shared, never copied per request.
std::shared_ptr<const std::string> LoadEmbeddedResource(uint32_t id);

}  // namespace bh
