#pragma once
// The 101 reply that accepts a WebSocket upgrade (RFC 6455 section 4.2.2).
#include "net/http/HttpReplyHead.h"
#include "net/http/HttpRequestHead.h"

namespace bh {

// Status 101 of the request's version, "Upgrade: websocket",
// "Connection: Upgrade" and the Sec-WebSocket-Accept answer to the
// request's "sec-websocket-key". Sent through the reply writer with an
// empty body, it switches the connection to raw bytes.
HttpReplyHead MakeWebSocketReplyHead(const HttpRequestHead& request);

}  // namespace bh
