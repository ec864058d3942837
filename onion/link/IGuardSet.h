#pragma once
// The guard set as circuits see it: a request for an online link to a guard
// that suits the circuit.
#include <cstdint>
#include <functional>

#include "core/object/HashName.h"
#include "core/object/IObj.h"
#include "net/NetError.h"

namespace bh {

class PropertyMap;

inline constexpr uint32_t kGuardSetType = BH_ID("guards");

struct IGuardSet : IObj {
  static constexpr InterfaceId kId = BH_ID("IGuardSet");
  // True for another circuit that counts against a link for this requester.
  using CircuitFilter = std::function<bool(IObj* circuit)>;
  // An online link and 0, or null and the failure code. Called once, never
  // after a cancel.
  using LinkDone = std::function<void(IObj* link, NetErrorCode code)>;
  using Cancel = std::function<void()>;

  // `endpoint` describes the relay the circuit ends at; links related to it
  // are not offered. `unused` is kept with the request and never called.
  virtual Cancel RequestLink(const PropertyMap& endpoint, CircuitFilter filter, std::function<void()> unused,
                             LinkDone done) = 0;

 protected:
  ~IGuardSet() = default;
};

}  // namespace bh
