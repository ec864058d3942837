#pragma once
// A hand-built library tree for tests that need no disk: a root folder with
// sites and page folders made through the library's factory, a sites
// service with optional web application objects, and helpers to set and
// read properties.
#include <gtest/gtest.h>

#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceSlots.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"

namespace bh::test {

using namespace bh::library;

class LibraryTree : public ::testing::Test {
 protected:
  LibraryTree() {
    sites = ContainerObject::Create(PropertyMap(), ConstructionStack());
    SetSitesService(sites.Get());
    root = Make(nullptr, kTypeRootFolder, Value(StringList{"D:", "sites"}));
    Set(root, kRootVname, Value("sites"));
  }
  ~LibraryTree() override {
    DestroyObject(root.Get());
    DestroyObject(sites.Get());
    SetSitesService(nullptr);
    SetDdnsService(nullptr);
  }

  InterfacePtr<IObj> Make(const InterfacePtr<IObj>& owner, uint32_t type, const Value& name) {
    PropertyMap properties;
    properties.Set(Value(kType), Value(type));
    properties.Set(Value(kName), name);
    ConstructionStack stack;
    if (owner) stack.push_back(owner);
    return CreateObject(*ServiceRegistry::GetFactory(kLibraryService), std::move(properties), stack);
  }
  InterfacePtr<IObj> Folder(const InterfacePtr<IObj>& owner, const std::string& name) {
    return Make(owner, kTypeFolder, Value(name));
  }
  // A web application object of a site in the sites service.
  InterfacePtr<IObj> SiteObject(const std::string& name) {
    PropertyMap properties;
    properties.Set(Value(kName), Value(name));
    return ContainerObject::Create(std::move(properties), ConstructionStack{sites});
  }

  static void Set(const InterfacePtr<IObj>& object, uint32_t key, Value value) {
    CastTo<IProp>(object.Get())->Set(Value(key), std::move(value));
  }
  static Value Get(const InterfacePtr<IObj>& object, uint32_t key) { return GetProp(object.Get(), key); }
  static std::string Text(const InterfacePtr<IObj>& object, uint32_t key) { return Get(object, key).GetString(); }
  static int64_t Int(const InterfacePtr<IObj>& object, uint32_t key) { return IntOf(Get(object, key)); }

  InterfacePtr<IObj> sites;
  InterfacePtr<IObj> root;
};

}  // namespace bh::test
