#pragma once
// Registering classes with their service and making objects by type.
//
// A class C made by type registers once, from a static initialiser of the
// source file that holds it:
//
//   namespace { const ClassRegistration kThing(service::kSites, kThingType, MakeObject<Thing>); }
//   // or with a class id:   ClassRegistration(service, type, classId, MakeObject<Thing>)
//
// and is made with
//
//   InterfacePtr<IObj> thing = CreateObject(*ServiceRegistry::GetFactory(service::kSites),
//       MakePropertyMap(Value(kTypeKey), Value(kThingType), ...), stack);
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/lifetime/RefCounted.h"
#include "core/registry/IFactory.h"
#include "core/registry/ServiceRegistry.h"

namespace bh {

// The class factory of C: constructs a RefCounted<C> (count 0, one more live
// object), takes a reference through IObj, runs ISetup::Setup with the
// properties and the stack, and hands back the object with one reference and
// the properties that set-up left. If set-up throws, the factory's reference
// goes (destroying the object unless set-up handed one out) and the
// exception passes on.
template <class C>
CreatedObject MakeObject(PropertyMap properties, const ConstructionStack& stack) {
  auto* object = new RefCounted<C>();
  InterfacePtr<IObj> hold(object);
  if (!hold) {
    // Every registered class answers IObj; one that does not is a build fault.
    std::fputs("registered class answers no IObj\n", stderr);
    std::abort();
  }
  CreatedObject created;
  InterfacePtr<ISetup> setup(hold);
  created.remaining = setup ? setup->Setup(std::move(properties), stack) : std::move(properties);
  created.object = hold;
  return created;
}

// Registers one class with a service's factory: the type id, the class id
// (none: an Empty class Value) and the class's factory, with the pass-through
// property pass.
void RegisterClass(IFactory* service, uint32_t typeId, std::optional<uint32_t> classId, ClassFactory factory);

// A registrar object for a source file's static initialisation.
class ClassRegistration {
 public:
  ClassRegistration(uint32_t serviceId, uint32_t typeId, ClassFactory factory);
  ClassRegistration(uint32_t serviceId, uint32_t typeId, uint32_t classId, ClassFactory factory);
};

// Makes an object through a service: IFactory::Create, then the new object's
// ISetup::Finish with the properties that set-up left. Answers the object with
// one reference for the caller (null when nothing was made). The properties
// are consumed whatever the outcome; an unknown (type, class) throws
// IFactory::UnknownObjTypeException.
InterfacePtr<IObj> CreateObject(IFactory& service, PropertyMap properties, const ConstructionStack& stack);

}  // namespace bh
