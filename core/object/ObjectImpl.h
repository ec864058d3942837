#pragma once
// ObjectImpl<Base, Interfaces...>: the level at which a class adds interfaces of
// its own in front of a chain of shared levels (PropertyObjectBase,
// ContainerObjectBase, OwnedObject or just ObjectImplRoot).
//
// It answers Cast for each of its interfaces with that interface's sub-object and
// hands every other id to the chain below. Its AddRef and Release do nothing,
// like those of every level: counting is the complete class's business
// (RefCounted<T> or Uncounted<T>), so a reference taken or dropped while the
// object is being torn down changes nothing.
//
// A class that also answers an id of its own (a class id) overrides Cast,
// answers that id and calls ObjectImpl::Cast for the rest.
//
// An entry of Interfaces may also be a ready-made implementation of an
// interface (EmptyProperties, SetupDefaults) that names the interface it
// implements as its Face; Cast then answers that interface's sub-object.
#include "core/object/IObj.h"

namespace bh {

namespace detail {
template <class T>
struct FaceOf {
  using Type = T;
};
template <class T>
  requires requires { typename T::Face; }
struct FaceOf<T> {
  using Type = typename T::Face;
};
}  // namespace detail

template <class Base, class... Interfaces>
class ObjectImpl : public Interfaces..., public Base {
 public:
  void* Cast(InterfaceId id) override {
    void* found = nullptr;
    (void)((id == Interfaces::kId &&
            (found = static_cast<typename detail::FaceOf<Interfaces>::Type*>(static_cast<Interfaces*>(this)), true)) ||
           ...);
    return found ? found : Base::Cast(id);
  }
  void AddRef() override {}
  void Release() override {}

 protected:
  using Base::Base;
};

}  // namespace bh
