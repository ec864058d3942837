#pragma once
// What the users of a circuit (the onion-service client and host, exit
// streams) see of it: handlers for the relay cells that arrive, sending,
// the circuit-level send window, stream ids and the onion-service layer.
// Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/object/HashName.h"
#include "core/object/IObj.h"
#include "net/NetError.h"

namespace bh {

struct ICircuit : IObj {
  static constexpr InterfaceId kId = BH_ID("ICircuit");

  using StreamCellHandler = std::function<void(uint32_t relayCommand, const std::string& data)>;
  using RelayCellHandler = std::function<void(uint16_t streamId, uint32_t relayCommand, const std::string& data)>;
  // 0 for an orderly stop of the circuit, else the failure code. Called once;
  // the handler has left the circuit by then.
  using ClosedHandler = std::function<void(NetErrorCode code)>;
  // Removes exactly the handler it was made for; harmless once that handler
  // was closed or the circuit is gone.
  using Removal = std::function<void()>;

  // Cells of one stream id, in the order handlers were added.
  virtual Removal AddStreamHandler(uint16_t streamId, StreamCellHandler onCell, ClosedHandler onClosed) = 0;
  // Every cell whose stream id has no stream handler.
  virtual Removal AddRelayListener(RelayCellHandler onCell, ClosedHandler onClosed) = 0;
  // Sends one relay cell to the last layer (data of at most 498 bytes).
  virtual void SendRelay(uint16_t streamId, uint32_t relayCommand, const std::string& data) = 0;
  // DATA cells the circuit may still send before a circuit-level SENDME.
  virtual uint32_t SendWindowRoom() = 0;
  // Adds the onion-service layer (SHA3-256 seeds, AES-256 keys); from then
  // on cells go to and are accepted only from it.
  virtual void AddVirtualHop(const std::string& df, const std::string& db, const std::string& kf,
                             const std::string& kb) = 0;
  // A stream id no stream handler holds, or 0 when none is free.
  virtual uint16_t NewStreamId() = 0;

 protected:
  ~ICircuit() = default;
};

}  // namespace bh
