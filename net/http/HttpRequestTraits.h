#pragma once
// What a parsed request asks of the connection besides its body: closing
// after the reply, an interim 100 reply, the codings it accepts, and the
// client address a trusted proxy forwarded.
#include <string_view>

#include "net/address/PackedAddress.h"
#include "net/http/HttpRequestHead.h"

namespace bh {

// RFC 9112 section 9.3: the "close" option of Connection, or an HTTP/1.0
// request without the "keep-alive" option. Connection is a list of options,
// so "close, TE" closes as well.
bool RequestAsksToClose(const HttpRequestHead& head);

// A body is on its way and the client waits for "100 Continue" before
// sending it (RFC 9110 section 10.1.1).
bool RequestExpectsContinue(const HttpRequestHead& head, const HttpBodyFraming& framing);

bool IsHeadRequest(const HttpRequestHead& head);

// The address after the last comma of an X-Forwarded-For value (the one
// the nearest proxy added), with port 0; empty when it is no IP address.
PackedAddress ParseForwardedFor(std::string_view value);

// The interim reply, always of version 1.1.
inline constexpr std::string_view kContinueReply = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace bh
