#pragma once
// ILibraryIndex: the index that the library's containers keep of their
// children. The library root indexes every node of the tree by `file`,
// `file_id`, `inner_id` and `hash_key`; a folder indexes its own children by
// `name`. An index holds its nodes without references; a node takes its
// entries out again with the removal callable that IndexChild gave it.
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IChildIndex.h"
#include "core/object/Value.h"

namespace bh {

using LibraryIndexMap = std::multimap<Value, IObj*>;

struct ILibraryIndex : IChildIndex {
  static constexpr InterfaceId kId = HashName("ILibraryIndex");
  // Enters the node under each indexed key; calling the answer takes exactly
  // those entries out again (once; later calls do nothing).
  virtual std::function<void()> IndexChild(IObj* node) = 0;
  virtual bool IsIndexedKey(uint32_t key) = 0;
  // Every node whose entry equals `value`, in index order (the most recently
  // indexed of equal entries last), each with a reference.
  virtual ObjectList FindAll(const Value& value, uint32_t key) = 0;
  virtual ObjRef<IObj> FindExact(const Value& value, uint32_t key) = 0;
  // The first node whose entry is greater than `value`.
  virtual ObjRef<IObj> FindAfter(const Value& value, uint32_t key) = 0;
  // The index of `key`; a shared empty one for a key not indexed.
  virtual const LibraryIndexMap& GetIndex(uint32_t key) = 0;

  // IChildIndex in terms of the above.
  bool HasIndex(uint32_t key) override { return IsIndexedKey(key); }
  ObjectList FindIndexed(const Value& value, uint32_t key) override { return FindAll(value, key); }

 protected:
  ~ILibraryIndex() = default;
};

// The index-owning half shared by the library root and the folders: a set
// of multimaps, one per indexed key.
class LibraryIndexSet {
 public:
  explicit LibraryIndexSet(std::initializer_list<uint32_t> keys);
  bool IsIndexed(uint32_t key) const { return maps_.count(key) != 0; }
  std::function<void()> Insert(IObj* node, const std::vector<std::pair<uint32_t, Value>>& entries);
  ObjectList FindAll(const Value& value, uint32_t key) const;
  ObjRef<IObj> FindExact(const Value& value, uint32_t key) const;
  ObjRef<IObj> FindAfter(const Value& value, uint32_t key) const;
  const LibraryIndexMap& Get(uint32_t key) const;

 private:
  std::map<uint32_t, std::shared_ptr<LibraryIndexMap>> maps_;
};

}  // namespace bh
