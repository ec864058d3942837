#pragma once
// One small request to a peer over a connected socket, repeated after each
// delay until an acceptable answer comes, the socket fails or the delays run
// out. The exchange owns the socket and closes it when it ends. One form per
// kind of connected socket: datagrams, push-style byte streams and
// pull-style connections.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "net/NetError.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/IMessageSocket.h"
#include "net/socket/IStrmSocket.h"

namespace bh {

// (data, 0) for an answer: return empty to accept it and end the exchange,
// anything else to keep waiting. (empty, code) once when the exchange fails.
using RetryReplyCallback = std::function<std::string(std::string data, NetErrorCode code)>;
// The request of an attempt went out whole: the bytes the last send took.
using RetrySentCallback = std::function<void(size_t bytes)>;
// The bytes of the next attempt, for a caller that keeps the request itself.
using RetryRequestSource = std::function<std::string()>;

// Main thread. Returns a canceller that ends the exchange silently; call it
// at most once, and only before on_reply has run. With no delays nothing is
// sent, the socket is left to the caller, and on_reply hears the time-out
// from a posted task.
//
// Over a connected datagram socket: each datagram is one answer, and what
// on_reply hands back goes back to the socket.
std::function<void()> RequestWithRetries(InterfacePtr<IMessageSocket> socket, std::string request,
                                         std::vector<uint32_t> delaysMs, NetErrorCode timeoutCode,
                                         RetrySentCallback onSent, RetryReplyCallback onReply);

// Over a byte stream the answer may come in fragments: on_reply sees everything
// not yet consumed, and what it hands back comes again in front of the next
// bytes. Bytes that arrive before the request is out wait for it. A peer that
// ends the stream in order before an answer was accepted gives (empty, 0).
std::function<void()> StreamRequestWithRetries(InterfacePtr<IStrmSocket> socket, std::string request,
                                               std::vector<uint32_t> delaysMs, NetErrorCode timeoutCode,
                                               RetrySentCallback onSent, RetryReplyCallback onReply);

// The same over a pull-style connection, with the bytes of each attempt
// asked of `request` when the attempt begins.
std::function<void()> BufferedRequestWithRetries(InterfacePtr<IBufferedSocket> socket, RetryRequestSource request,
                                                 std::vector<uint32_t> delaysMs, NetErrorCode timeoutCode,
                                                 RetrySentCallback onSent, RetryReplyCallback onReply);

}  // namespace bh
