#pragma once
// What a SOCKS5 reply's code means to the caller (RFC 1928 section 6), shared
// by the CONNECT handshake and the UDP ASSOCIATE control connection.
#include <cstdint>

#include "net/NetError.h"

namespace bh {

// 0 for "succeeded", else the error the code stands for.
inline NetErrorCode Socks5ReplyError(uint8_t reply) {
  switch (reply) {
    case 0x00:
      return 0;
    case 0x02:
      return neterr::kProxyPermissionDenied;
    case 0x03:
    case 0x06:
      return neterr::kProxyRemoteNetworkUnreachable;
    case 0x04:
      return neterr::kProxyRemoteHostUnreachable;
    case 0x05:
      return neterr::kProxyRemoteRefused;
    case 0x08:
      return neterr::kProxyIpProtocolNotSupported;
    default:
      return neterr::kProxyConnectionFailed;
  }
}

}  // namespace bh
