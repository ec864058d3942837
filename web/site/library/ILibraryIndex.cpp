#include "web/site/library/ILibraryIndex.h"

#include <memory>

namespace bh {

LibraryIndexSet::LibraryIndexSet(std::initializer_list<uint32_t> keys) {
  for (uint32_t key : keys) maps_[key] = std::make_shared<LibraryIndexMap>();
}

std::function<void()> LibraryIndexSet::Insert(IObj* node, const std::vector<std::pair<uint32_t, Value>>& entries) {
  // The removal callable keeps the maps alive through weak references only:
  // a node that outlives its index takes nothing out.
  struct Entry {
    std::weak_ptr<LibraryIndexMap> map;
    LibraryIndexMap::iterator position;
  };
  auto inserted = std::make_shared<std::vector<Entry>>();
  for (const auto& [key, value] : entries) {
    auto found = maps_.find(key);
    if (found == maps_.end()) continue;
    // upper_bound insertion keeps equal keys in insertion order.
    inserted->push_back({found->second, found->second->emplace(value, node)});
  }
  return [inserted] {
    for (Entry& entry : *inserted) {
      if (auto map = entry.map.lock()) map->erase(entry.position);
    }
    inserted->clear();
  };
}

ObjectList LibraryIndexSet::FindAll(const Value& value, uint32_t key) const {
  ObjectList found;
  auto map = maps_.find(key);
  if (map == maps_.end()) return found;
  auto [first, last] = map->second->equal_range(value);
  for (; first != last; ++first) found.push_back(InterfacePtr<IObj>(first->second));
  return found;
}

ObjRef<IObj> LibraryIndexSet::FindExact(const Value& value, uint32_t key) const {
  auto map = maps_.find(key);
  if (map == maps_.end()) return ObjRef<IObj>();
  auto found = map->second->find(value);
  if (found == map->second->end()) return ObjRef<IObj>();
  // find() may land on any of equal keys; the first is the earliest.
  found = map->second->lower_bound(value);
  return ObjRef<IObj>(found->second);
}

ObjRef<IObj> LibraryIndexSet::FindAfter(const Value& value, uint32_t key) const {
  auto map = maps_.find(key);
  if (map == maps_.end()) return ObjRef<IObj>();
  auto found = map->second->upper_bound(value);
  return found == map->second->end() ? ObjRef<IObj>() : ObjRef<IObj>(found->second);
}

const LibraryIndexMap& LibraryIndexSet::Get(uint32_t key) const {
  static const LibraryIndexMap kEmpty;
  auto map = maps_.find(key);
  return map == maps_.end() ? kEmpty : *map->second;
}

}  // namespace bh
