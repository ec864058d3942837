#pragma once
// One small request to a peer over a connected datagram socket, repeated
// after each delay until an acceptable answer comes, the socket fails or the
// delays run out. The exchange owns the socket and closes it when it ends.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "net/NetError.h"
#include "net/socket/IMessageSocket.h"

namespace bh {

// (data, 0) for an answer: return empty to accept it and end the exchange,
// anything else to keep waiting. (empty, code) once when the exchange fails.
using RetryReplyCallback = std::function<std::string(std::string data, NetErrorCode code)>;
// The request of an attempt went out whole: the bytes the last send took.
using RetrySentCallback = std::function<void(size_t bytes)>;

// Main thread. Returns a canceller that ends the exchange silently; call it
// at most once, and only before on_reply has run. With no delays nothing is
// sent, the socket is left to the caller, and on_reply hears the time-out
// from a posted task.
std::function<void()> RequestWithRetries(InterfacePtr<IMessageSocket> socket, std::string request,
                                         std::vector<uint32_t> delaysMs, NetErrorCode timeoutCode,
                                         RetrySentCallback onSent, RetryReplyCallback onReply);

}  // namespace bh
