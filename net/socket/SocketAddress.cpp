#include "net/socket/SocketAddress.h"

#include <netinet/in.h>

#include <cstring>

namespace bh {

sockaddr* ToSockaddr(const PackedAddress& address, SocketAddressBuffer& buffer, socklen_t* length) {
  std::memset(&buffer, 0, sizeof buffer);
  const uint16_t port = PackedPort(address);
  if (IsPackedIpv4(address)) {
    auto* in = reinterpret_cast<sockaddr_in*>(&buffer);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, address.data(), 4);
    if (length) *length = sizeof(sockaddr_in);
    return reinterpret_cast<sockaddr*>(&buffer);
  }
  if (IsPackedIpv6(address)) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&buffer);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address.data(), 16);
    if (length) *length = sizeof(sockaddr_in6);
    return reinterpret_cast<sockaddr*>(&buffer);
  }
  if (length) *length = 0;
  return nullptr;
}

PackedAddress FromSockaddr(const sockaddr* address, socklen_t length) {
  if (!address || length < socklen_t(sizeof(sa_family_t))) return {};
  if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
    sockaddr_in in;
    std::memcpy(&in, address, sizeof in);
    return PackAddress(std::string_view(reinterpret_cast<const char*>(&in.sin_addr), 4), ntohs(in.sin_port));
  }
  if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    std::memcpy(&in6, address, sizeof in6);
    return PackAddress(std::string_view(reinterpret_cast<const char*>(&in6.sin6_addr), 16), ntohs(in6.sin6_port));
  }
  return {};
}

}  // namespace bh
