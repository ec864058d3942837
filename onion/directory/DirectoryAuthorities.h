#pragma once
// The directory authorities the onion directory trusts: the list object
// ("Authority Servers", class key `directory_authorities`) and one
// `directory_authority` object per authority, carrying its identity digest,
// addresses and the signing key of its latest accepted certificate. The
// list fills itself from the built-in authority list when it starts empty;
// a test network replaces that list through the environment variable
// BH_TOR_DIRECTORIES (the path of a file in the same format); see
// onion/OnionTestNetwork.h for the test-network mode that goes with it.
// Main thread.
#include <string_view>
#include <vector>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/object/PropertyMap.h"
#include "onion/OnionTestNetwork.h"

namespace bh {

// The creation maps (`idhash`, `idhash2`, `location4`, `location6`) of the
// records of an authority list text that have an IPv4 address.
std::vector<PropertyMap> ReadAuthorityList(std::string_view text);

// The built-in list, or the file the environment names.
std::string BuiltInAuthorityList();

class DirectoryAuthorities : public ContainerObjectBase {
 public:
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;

 protected:
  DirectoryAuthorities() = default;
  ~DirectoryAuthorities() override = default;
};

class DirectoryAuthority : public ContainerObjectBase {
 public:
  Value Get(const Value& key) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }

 protected:
  DirectoryAuthority() = default;
  ~DirectoryAuthority() override = default;
};

}  // namespace bh
