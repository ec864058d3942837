#pragma once
// The shared base of the library's two folder classes (LibraryFolder for
// sites and page folders, LibraryRootFolder for a configured sites folder).
// A folder keeps its children in order with an index by `name`, counts the
// folders, files, bytes and scans of its subtree, enters itself into the
// library's global index a little after it is made, and keeps itself in
// line with its directory through messages to itself (scan_soon, scan,
// full_scan_deep, ...), a scan job, and a directory watch.
//
// Main thread only. The scan callable stops whatever the folder's scan is
// waiting for; the watch callable cancels its directory watch or pending
// rescan. Both are called once and cleared by stop, by a restart of the
// scan and by destruction, so no asynchronous step outlives the folder in
// the tree.
#include <functional>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "web/site/library/ILibraryIndex.h"

namespace bh {

class LibraryFolderBase : public ObjectImpl<ContainerObjectBase, ILibraryIndex> {
 public:
  void* Cast(InterfaceId id) override;

  // ILibraryIndex: the children by `name`.
  std::function<void()> IndexChild(IObj* node) override;
  bool IsIndexedKey(uint32_t key) override { return index_.IsIndexed(key); }
  ObjectList FindAll(const Value& value, uint32_t key) override { return index_.FindAll(value, key); }
  ObjRef<IObj> FindExact(const Value& value, uint32_t key) override { return index_.FindExact(value, key); }
  ObjRef<IObj> FindAfter(const Value& value, uint32_t key) override { return index_.FindAfter(value, key); }
  const LibraryIndexMap& GetIndex(uint32_t key) override { return index_.Get(key); }

  // IChildList: children enter and leave the name index with the list.
  void PushBack(InterfacePtr<IObj> child) override;
  ObjectList RemoveRange(uint32_t first, uint32_t count) override;
  ObjectList TakeAll() override;

  // IProp: the computed keys first, then the stored value.
  Value Get(const Value& key) override;
  Value GetStored(uint32_t key) { return ContainerObjectBase::Get(Value(key)); }
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;

  // IMsg.
  Value Handle(const Value& message, const Value& argument) override;

  // ISetup.
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  virtual bool IsRootFolder() const = 0;

  // Shorthands over the folder's own IProp.
  Value Prop(uint32_t key) { return Get(Value(key)); }
  Value SetProp(uint32_t key, Value value) { return Set(Value(key), std::move(value)); }
  Value TakeProp(uint32_t key) { return Set(Value(key), Value()); }
  Value Send(uint32_t message, const Value& argument) { return Handle(Value(message), argument); }
  IObj* Self() { return Identity(); }

  // The scan and watch machinery (FolderScan.cpp, FolderMessages.cpp,
  // FolderWatch.cpp) keeps its state here.
  std::function<void()> scanCallable;
  std::function<void()> watchCallable;
  // Calls a callable member once and clears it first.
  static void CallOnce(std::function<void()>& callable);

 protected:
  LibraryFolderBase();
  ~LibraryFolderBase() override;

  // The class's own computed keys; false when the key is not one of them.
  virtual bool GetOwnComputed(uint32_t id, bool stringKey, Value& out) = 0;

 private:
  void PostRegistration(uint32_t minMs, uint32_t spreadMask);
  void EnterPageIndex();
  void ReactToChange(uint32_t key, const Value& newValue, const Value& oldValue);

  LibraryIndexSet index_;
  std::function<void()> registration_;
  bool registrationPending_ = false;
};

}  // namespace bh
