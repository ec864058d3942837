#include "base/misc/EmbeddedResources.h"

#include <unordered_map>

#include "core/object/HashName.h"

namespace bh {

namespace {

std::unordered_map<uint32_t, std::shared_ptr<const std::string>>& EmbeddedResourceTable() {
  static std::unordered_map<uint32_t, std::shared_ptr<const std::string>> table;
  return table;
}

}  // namespace

void RegisterEmbeddedResource(std::string_view name, std::string bytes) {
  EmbeddedResourceTable()[HashName(name)] = std::make_shared<const std::string>(std::move(bytes));
}

void UnregisterEmbeddedResource(std::string_view name) { EmbeddedResourceTable().erase(HashName(name)); }

std::shared_ptr<const std::string> LoadEmbeddedResource(uint32_t id) {
  const auto& table = EmbeddedResourceTable();
  const auto found = table.find(id);
  if (found == table.end()) throw ResourceNotFoundException();
  return found->second;
}

}  // namespace bh
