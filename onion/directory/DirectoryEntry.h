#pragma once
// DirectoryEntry: one relay of the consensus, a row of the relay list. It
// keeps the relay's consensus fields and microdescriptor as properties,
// parses the microdescriptor into the keys circuits need, counts itself in
// the list's `missing_md_count` while it lacks one, keeps the list's
// indexes in step with its key properties, and tells the directory
// (`on_nodes_changed`) when the set of usable relays may have changed.
// Main thread only.
#include <string_view>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"

namespace bh::onion {

// In a namespace of its own: the files module has a DirectoryEntry record.
class DirectoryEntry : public ContainerObjectBase {
 public:
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  // Sets `pubkey`, `edpubkey` and `family` from a microdescriptor text.
  void ParseMicrodescriptor(std::string_view text);

  bool HasMicrodescriptor() const;

 protected:
  DirectoryEntry() = default;
  ~DirectoryEntry() override = default;

 private:
  IObj* Owner();
  void AddToMissingCount(int64_t delta);
  void TellDirectory();
  void ReindexInOwner();
  void NotifyDerived(uint32_t key);
};

}  // namespace bh::onion
