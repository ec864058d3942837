#pragma once
// Conversion between PackedAddress and the system's socket addresses.
#include <sys/socket.h>

#include "net/address/PackedAddress.h"

namespace bh {

// A buffer that holds any socket address (128 bytes, as the system's
// sockaddr_storage).
using SocketAddressBuffer = sockaddr_storage;

// Writes a 6-byte address as sockaddr_in and an 18-byte one as sockaddr_in6
// (no flow information, no scope) into `buffer` and answers the buffer; any
// other value zeroes the buffer and answers null. `length` (when given)
// receives the address's length, 0 for null.
sockaddr* ToSockaddr(const PackedAddress& address, SocketAddressBuffer& buffer, socklen_t* length);
// The address and port of an IPv4 or IPv6 socket address; empty for any
// other family or a length too short for its family.
PackedAddress FromSockaddr(const sockaddr* address, socklen_t length);

}  // namespace bh
