#pragma once
// LibraryRoot: the single object at the top of the site library. It owns
// one LibraryRootFolder per configured sites folder, keeps the global index
// of every node of the tree (by `file`, `file_id`, `inner_id`, `hash_key`),
// takes the library's messages from the rest of the program (refresh,
// changed_page, paths_removed, ...), and starts the first full scan a few
// seconds after the application is running. While it exists the site list
// service slot answers it.
//
// Main thread only. The global index holds nodes without references; each
// node takes itself out with the removal callable it was given.
#include <functional>
#include <memory>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "web/site/library/ILibraryIndex.h"

namespace bh {

class LibraryRoot : public ObjectImpl<ContainerObjectBase, ILibraryIndex> {
 public:
  LibraryRoot();
  ~LibraryRoot() override;

  void* Cast(InterfaceId id) override;

  std::function<void()> IndexChild(IObj* node) override;
  bool IsIndexedKey(uint32_t key) override { return index_.IsIndexed(key); }
  ObjectList FindAll(const Value& value, uint32_t key) override { return index_.FindAll(value, key); }
  ObjRef<IObj> FindExact(const Value& value, uint32_t key) override { return index_.FindExact(value, key); }
  ObjRef<IObj> FindAfter(const Value& value, uint32_t key) override { return index_.FindAfter(value, key); }
  const LibraryIndexMap& GetIndex(uint32_t key) override { return index_.Get(key); }

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;

  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  // The keys that the settings store saves for library nodes.
  static UInt32List SavedKeys();

 private:
  struct StartupTimer;
  Value Add(const Value& path);
  void SendToChildren(uint32_t message, const Value& argument);
  std::function<void()> StartStartupTimer();

  LibraryIndexSet index_;
};

}  // namespace bh
