#pragma once
// An endpoint as one small value: 6 bytes (IPv4 address, then the port, both
// in network order) or 18 bytes (IPv6 address, then the port). Any other
// length, the empty string above all, means "no address"; every function
// here answers its nothing-result for it and never fails. The functions keep
// no state and may be called on any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

using PackedAddress = std::string;

inline constexpr size_t kPackedIpv4Size = 6;
inline constexpr size_t kPackedIpv6Size = 18;

inline bool IsPackedIpv4(const PackedAddress& address) noexcept { return address.size() == kPackedIpv4Size; }
inline bool IsPackedIpv6(const PackedAddress& address) noexcept { return address.size() == kPackedIpv6Size; }

// The port of the last two bytes (high byte first); 0 for values shorter
// than two bytes.
uint16_t PackedPort(const PackedAddress& address) noexcept;
// The same address with another port; other lengths are answered unchanged.
PackedAddress WithPort(const PackedAddress& address, uint16_t port);
// The address bytes followed by the port.
PackedAddress PackAddress(std::string_view addressBytes, uint16_t port);

// A numeric IPv4 (dotted quad) or IPv6 text with the given port; no names
// are resolved. Empty when the text is neither.
PackedAddress ParseAddress(std::string_view text, uint16_t port);
// The address without the port: dotted decimal, or the shortest IPv6 text.
std::string AddressToString(const PackedAddress& address);
// "10.0.0.2:8080" or "[::1]:443".
std::string FormatEndpoint(const PackedAddress& address);
// The address with its host part hidden: "203.0.?.?", "2001:0db8:0000:?".
std::string MaskedAddressToString(const PackedAddress& address);

// A destination one can send to: a port, and not a zero, loopback,
// multicast or limited-broadcast address.
bool IsUsableAddress(const PackedAddress& address) noexcept;
// Routable on the internet.
bool IsPublicAddress(const PackedAddress& address) noexcept;
// Exactly 127.0.0.1 or ::1.
bool IsLoopbackAddress(const PackedAddress& address) noexcept;
bool IsMulticastAddress(const PackedAddress& address) noexcept;

}  // namespace bh
