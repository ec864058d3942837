#pragma once
// How a listener's HTTP server turns an accepted connection into the stream
// it speaks HTTP on: the receive buffer is set, the connection is wrapped
// in the read gate and the bandwidth-accounting adapter, and nothing more
// happens until the client has sent its first bytes. Then the stream goes
// to HTTP as it is, or to a TLS server session whose certificate is chosen
// by server name. A client that never sends enough is dropped after the
// HTTP server's request-head time-out. Main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "net/http/IHTTPServerSocket.h"

namespace bh::ports {

// The bytes a client sends before its connection is handed on.
inline constexpr size_t kFirstBytesWanted = 10;
inline constexpr uint32_t kIntakeReceiveBuffer = 16384;
inline constexpr uint32_t kIntakeReadSlice = 65536;

// The next stage after the gate: the stream and 0, or none and a code.
// Answers the cancel handle of that stage.
using GateContinuation = std::function<HttpWrapCancel(InterfacePtr<IStrmSocket> stream, NetErrorCode code)>;

// Waits for the first bytes on `stream`, then calls `next` with the stream
// and gives the new user of the stream every byte received so far. A
// stream that ends first, or stays short of the bytes for `timeoutMs`,
// calls `next` with none and the code ("Session interrupted" for an
// orderly end, "timed out" for the time-out). The handle cancels the gate
// (closing the stream, no call of `next`) or, once handed on, the next
// stage.
HttpWrapCancel StartFirstBytesGate(InterfacePtr<IStrmSocket> stream, GateContinuation next, uint64_t timeoutMs);

// The accepted connection wrapped as every listener's connection is (read
// gate, accounting adapter with the bandwidth service's throttles and
// meters); none when the socket is not a connection.
InterfacePtr<IStrmSocket> WrapAcceptedConnection(InterfacePtr<ISocket> socket);

// The two preparers given to the HTTP server. The HTTPS one chooses the
// certificate among the sites that list `entry`.
HttpWrapCancel PrepareHttpConnection(InterfacePtr<ISocket> socket, HttpWrapCompletion completion);
HttpWrapCancel PrepareHttpsConnection(const std::string& entry, InterfacePtr<ISocket> socket,
                                      HttpWrapCompletion completion);

}  // namespace bh::ports
