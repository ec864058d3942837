#pragma once
// The root level of every implementation class: it answers IObj and nothing
// else, and its AddRef and Release do nothing.
//
// The complete class (RefCounted<T> or Uncounted<T>) replaces AddRef and
// Release for all interfaces at once. The root's pair is in force only while
// the object's tables are those of an implementation level: while the levels
// are being constructed, while they are being destroyed after the complete
// class's own step, and while a failed construction unwinds. References taken
// and dropped through IObj in those phases change nothing.
#include "core/object/IObj.h"

namespace bh {

class ObjectImplRoot : public IObj {
 public:
  ObjectImplRoot(const ObjectImplRoot&) = delete;
  ObjectImplRoot& operator=(const ObjectImplRoot&) = delete;

  void* Cast(InterfaceId id) override { return id == IObj::kId ? static_cast<IObj*>(this) : nullptr; }
  void AddRef() override {}
  void Release() override {}

  // The identity of the object: the root's IObj face.
  IObj* Identity() noexcept { return this; }

 protected:
  ObjectImplRoot() = default;
  virtual ~ObjectImplRoot() = default;
};

}  // namespace bh
