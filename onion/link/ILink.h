#pragma once
// The interfaces between a relay link and the circuits that run over it.
#include <cstdint>
#include <string>

#include "core/object/HashName.h"
#include "core/object/IObj.h"
#include "net/NetError.h"

namespace bh {

// A link to one guard relay, as its circuits see it.
struct IGuardLink : IObj {
  static constexpr InterfaceId kId = BH_ID("IGuardLink");
  // Frames one cell for sending. A fixed-size payload longer than 509 bytes
  // is refused; without a connection the cell is dropped.
  virtual void SendCell(uint32_t circId, uint32_t command, const std::string& payload) = 0;

 protected:
  ~IGuardLink() = default;
};

// What a link's child circuit answers.
struct ICellSink : IObj {
  static constexpr InterfaceId kId = BH_ID("ICellSink");
  // A cell carrying the circuit's id (509 payload bytes for a fixed cell).
  virtual void ReceiveCell(uint32_t command, const std::string& payload) = 0;
  // The link went away; the circuit is no longer its child.
  virtual void LinkClosed(NetErrorCode code) = 0;

 protected:
  ~ICellSink() = default;
};

}  // namespace bh
