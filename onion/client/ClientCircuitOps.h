#pragma once
// The operations the onion-service client, the exit connection and the
// service host perform on a built circuit: opening directory, onion and exit
// streams, the rendezvous point and the wait for the service's answer. Each
// sends its relay cell, registers for the answer, arms its time-out and
// reports once; each returns a cancel handle after which its completion never
// runs (calling it after the completion does nothing). A failure found before
// anything is sent is reported from a posted task, never inside the call.
// Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "net/NetError.h"
#include "net/address/PackedAddress.h"
#include "net/socket/IStrmSocket.h"
#include "onion/link/Cells.h"

namespace bh {

struct ICircuit;

inline constexpr uint32_t kStreamOpenTimeoutMs = 25'000;
inline constexpr uint32_t kHsDirStreamOpenTimeoutMs = 55'000;
inline constexpr uint32_t kRendezvousEstablishTimeoutMs = 20'000;
inline constexpr size_t kRendezvousCookieSize = 20;

using OpCancel = std::function<void()>;
// The stream, or null and the error code.
using StreamCompletion = std::function<void(InterfacePtr<IStrmSocket> stream, NetErrorCode code)>;
// The cookie sent, or empty and the error code.
using CookieCompletion = std::function<void(const std::string& cookie, NetErrorCode code)>;
// SERVER_PK and AUTH, or both empty and the error code.
using Rendezvous2Completion =
    std::function<void(const std::string& serverKey, const std::string& auth, NetErrorCode code)>;

// Waits for CONNECTED (a stream) or END on `streamId`: 55 s on an HSDir
// circuit, 25 s otherwise, after which the circuit is also failed.
OpCancel AwaitStreamOpen(InterfacePtr<ICircuit> circuit, uint16_t streamId, StreamCompletion done);
// BEGIN_DIR to the last hop.
OpCancel OpenDirStream(InterfacePtr<ICircuit> circuit, StreamCompletion done);
// BEGIN "<label>.onion:<port>" over a rendezvous circuit.
OpCancel OpenOnionStream(InterfacePtr<ICircuit> circuit, const std::string& servicePublicKey, uint32_t port,
                         StreamCompletion done);
// BEGIN "<address>:<port>" to a public, usable endpoint.
OpCancel OpenExitStream(InterfacePtr<ICircuit> circuit, const PackedAddress& endpoint, StreamCompletion done);
// The socket of an opened stream id.
InterfacePtr<IStrmSocket> OpenCircuitStream(InterfacePtr<ICircuit> circuit, uint16_t streamId);
// ESTABLISH_RENDEZVOUS with a fresh cookie; 20 s for RENDEZVOUS_ESTABLISHED
// (the circuit stays open after a time-out).
OpCancel EstablishRendezvous(InterfacePtr<ICircuit> circuit, CookieCompletion done);
// RENDEZVOUS2 on the rendezvous circuit; no time-out of its own.
OpCancel AwaitRendezvous2(InterfacePtr<ICircuit> circuit, Rendezvous2Completion done);

// The BEGIN bodies, for the host's own checks and for tests.
std::string OnionBeginBody(const std::string& servicePublicKey, uint32_t port);
std::string ExitBeginBody(const PackedAddress& endpoint);

}  // namespace bh
