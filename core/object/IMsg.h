#pragma once
// IMsg: questions asked of an object by message id (by convention a UInt32,
// the HashName of the message's name) with one argument. An object answers
// Absent for every message it does not handle.
#include "core/object/IObj.h"
#include "core/object/Value.h"

namespace bh {

struct IMsg : IObj {
  static constexpr InterfaceId kId = 0x7c866df5u;
  virtual Value Handle(const Value& message, const Value& argument) = 0;

 protected:
  ~IMsg() = default;
};
static_assert(IMsg::kId == HashName("IMsg"));

}  // namespace bh
