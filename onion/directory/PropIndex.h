#pragma once
// IPropIndex: ordered indexes over the children of an object list, one per
// property key. Each entry holds a copy of the child's value at the time it
// was indexed and a non-owning pointer to the child; equal values keep
// their insertion order. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/IObj.h"
#include "core/object/Value.h"

namespace bh {

struct IPropIndex : IObj {
  static constexpr InterfaceId kId = BH_ID("IPropIndex");
  using Index = std::multimap<Value, IObj*>;
  // Removes exactly the entries one Insert made; call it once.
  using Remover = std::function<void()>;

  virtual Remover Insert(IObj* object) = 0;
  virtual bool IsIndexed(uint32_t key) = 0;
  // Every object whose value equals `value`, in index order, referenced.
  virtual ObjectList FindAll(const Value& value, uint32_t key) = 0;
  // The first object whose value equals `value`; null when none.
  virtual IObj* Find(const Value& value, uint32_t key) = 0;
  // The first object whose value is greater than `value`; null when none.
  virtual IObj* UpperBound(const Value& value, uint32_t key) = 0;
  // The key's index for walking in order; an empty one for other keys.
  virtual const Index& GetIndex(uint32_t key) = 0;

 protected:
  ~IPropIndex() = default;
};

// The indexes of a fixed list of keys. The list that owns it forwards
// IPropIndex to it. Removers that outlive the indexes do nothing.
class PropIndexSet {
 public:
  explicit PropIndexSet(std::vector<uint32_t> keys);
  PropIndexSet(const PropIndexSet&) = delete;
  PropIndexSet& operator=(const PropIndexSet&) = delete;

  IPropIndex::Remover Insert(IObj* object);
  bool IsIndexed(uint32_t key) const;
  ObjectList FindAll(const Value& value, uint32_t key) const;
  IObj* Find(const Value& value, uint32_t key) const;
  IObj* UpperBound(const Value& value, uint32_t key) const;
  const IPropIndex::Index& GetIndex(uint32_t key) const;

 private:
  struct Level {
    uint32_t key;
    IPropIndex::Index index;
  };
  const Level* LevelOf(uint32_t key) const;

  // Shared with the removers, which hold it weakly.
  std::shared_ptr<std::vector<Level>> levels_;
};

}  // namespace bh
