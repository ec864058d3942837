#pragma once
// OwnedObject: the deepest shared level of a tree object. It answers IOwned,
// IMsg (every message: Absent), ISetup and IObj, and holds the owner link.
//
// Set-up adopts the last entry of the construction stack as owner and, for
// most classes, enrols the object in that owner's child list. A leaf's
// ISetup::Destroy (= IOwned::ReleaseChildren) only drops the owner link;
// container levels take their children down first.
#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IMsg.h"
#include "core/object/IOwned.h"
#include "core/object/ISetup.h"

namespace bh {

// How a new object joins the tree under the last entry of the stack.
enum class Adoption {
  OwnerOnly,          // keeps its owner; the window and widget classes
  OwnerAndChildList,  // also appends itself to the owner's children
};

class OwnedObject : public IOwned, public IMsg, public ISetup, public ObjectImplRoot {
 public:
  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}

  // IOwned
  ObjRef<IObj> GetOwner() override { return ObjRef<IObj>(owner_.Get()); }
  void SetOwner(IObj* owner) override;
  // One operation with Setup: a class that overrides its set-up overrides
  // both, by overriding Setup.
  PropertyMap AdoptOwner(PropertyMap properties, const ConstructionStack& stack) final;
  // One operation with Destroy, likewise.
  void ReleaseChildren(PropertyMap properties) final;

  // IMsg: the default handler answers Absent to everything.
  Value Handle(const Value& message, const Value& argument) override;

  // ISetup. Setup here is the tree level: adopt the owner and hand back every
  // property unchanged. Levels above handle what they know and end by calling
  // their base's Setup.
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

 protected:
  OwnedObject() = default;
  ~OwnedObject() override;

  virtual Adoption AdoptionKind() const { return Adoption::OwnerAndChildList; }
  // Clears the link first, then releases the former owner, so code run by the
  // owner's destruction finds the link empty.
  void DropOwner() noexcept;

 private:
  InterfacePtr<IObj> owner_;
};

}  // namespace bh
