#pragma once
// LibraryFile: a file inside a page folder of the site library. It keeps its
// facts (name, size, hashing and download state, protection) as stored
// properties, adds itself and its size to its folder's counters (which the
// folders pass up the tree), enters itself into the library's global index
// a little after it is made, and answers the display cells of the sites
// view. It has no children. Main thread only.
#include <functional>

#include "core/object/ObjectBases.h"

namespace bh {

class LibraryFile : public PropertyObjectBase {
 public:
  ~LibraryFile() override;

  Value Get(const Value& key) override;
  Value GetStored(uint32_t key) { return PropertyObjectBase::Get(Value(key)); }
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  // The display name: an incomplete download's name without its first 78
  // bytes (the temporary prefix).
  std::string DisplayName();
  std::string StatusText();

 private:
  void PostRegistration(uint32_t minMs, uint32_t spreadMask);

  std::function<void()> registration_;
  bool registrationPending_ = false;
};

}  // namespace bh
