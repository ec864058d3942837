#include "onion/directory/PropIndex.h"

#include "core/object/IProp.h"

namespace bh {

namespace {
const IPropIndex::Index& EmptyIndex() {
  static const IPropIndex::Index* empty = new IPropIndex::Index();
  return *empty;
}
}  // namespace

PropIndexSet::PropIndexSet(std::vector<uint32_t> keys) : levels_(std::make_shared<std::vector<Level>>()) {
  for (uint32_t key : keys) levels_->push_back(Level{key, {}});
}

IPropIndex::Remover PropIndexSet::Insert(IObj* object) {
  IProp* properties = CastTo<IProp>(object);
  std::vector<IPropIndex::Index::iterator> entries;
  entries.reserve(levels_->size());
  for (Level& level : *levels_) {
    Value value = properties != nullptr ? properties->Get(Value(level.key)) : Value();
    // A new entry goes behind the equal ones already there.
    entries.push_back(level.index.emplace(std::move(value), object));
  }
  std::weak_ptr<std::vector<Level>> weak = levels_;
  return [weak, entries]() {
    std::shared_ptr<std::vector<Level>> levels = weak.lock();
    if (!levels) return;
    for (size_t i = 0; i < entries.size(); ++i) (*levels)[i].index.erase(entries[i]);
  };
}

const PropIndexSet::Level* PropIndexSet::LevelOf(uint32_t key) const {
  for (const Level& level : *levels_)
    if (level.key == key) return &level;
  return nullptr;
}

bool PropIndexSet::IsIndexed(uint32_t key) const { return LevelOf(key) != nullptr; }

ObjectList PropIndexSet::FindAll(const Value& value, uint32_t key) const {
  ObjectList found;
  if (const Level* level = LevelOf(key)) {
    auto [first, last] = level->index.equal_range(value);
    for (auto it = first; it != last; ++it) found.emplace_back(it->second);
  }
  return found;
}

IObj* PropIndexSet::Find(const Value& value, uint32_t key) const {
  const Level* level = LevelOf(key);
  if (level == nullptr) return nullptr;
  auto it = level->index.lower_bound(value);
  return it != level->index.end() && !(it->first != value) ? it->second : nullptr;
}

IObj* PropIndexSet::UpperBound(const Value& value, uint32_t key) const {
  const Level* level = LevelOf(key);
  if (level == nullptr) return nullptr;
  auto it = level->index.upper_bound(value);
  return it != level->index.end() ? it->second : nullptr;
}

const IPropIndex::Index& PropIndexSet::GetIndex(uint32_t key) const {
  const Level* level = LevelOf(key);
  return level != nullptr ? level->index : EmptyIndex();
}

}  // namespace bh
