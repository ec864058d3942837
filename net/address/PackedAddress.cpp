#include "net/address/PackedAddress.h"

#include <arpa/inet.h>

#include <cstring>

#include "base/text/NumberText.h"

namespace bh {
namespace {

uint8_t Byte(const PackedAddress& address, size_t i) noexcept { return static_cast<uint8_t>(address[i]); }

uint16_t Group(const PackedAddress& address, size_t group) noexcept {
  return static_cast<uint16_t>((Byte(address, 2 * group) << 8) | Byte(address, 2 * group + 1));
}

}  // namespace

uint16_t PackedPort(const PackedAddress& address) noexcept {
  const size_t n = address.size();
  if (n < 2) return 0;
  return static_cast<uint16_t>((Byte(address, n - 2) << 8) | Byte(address, n - 1));
}

PackedAddress WithPort(const PackedAddress& address, uint16_t port) {
  if (!IsPackedIpv4(address) && !IsPackedIpv6(address)) return address;
  PackedAddress result = address;
  result[result.size() - 2] = static_cast<char>(port >> 8);
  result[result.size() - 1] = static_cast<char>(port & 0xFF);
  return result;
}

PackedAddress PackAddress(std::string_view addressBytes, uint16_t port) {
  PackedAddress result(addressBytes);
  result.push_back(static_cast<char>(port >> 8));
  result.push_back(static_cast<char>(port & 0xFF));
  return result;
}

PackedAddress ParseAddress(std::string_view text, uint16_t port) {
  if (text == "0.0.0.0") return PackAddress(std::string_view("\0\0\0\0", 4), port);
  if (text == "::") return PackAddress(std::string(16, '\0'), port);
  // The parser reads a C string: a text with a NUL inside must not be read
  // as its first part. 45 characters hold the longest IPv6 text.
  if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos) return {};
  const std::string zeroTerminated(text);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, zeroTerminated.c_str(), bytes) == 1) {
    return PackAddress(std::string_view(reinterpret_cast<const char*>(bytes), 4), port);
  }
  if (inet_pton(AF_INET6, zeroTerminated.c_str(), bytes) == 1) {
    return PackAddress(std::string_view(reinterpret_cast<const char*>(bytes), 16), port);
  }
  return {};
}

std::string AddressToString(const PackedAddress& address) {
  if (IsPackedIpv4(address)) {
    std::string text;
    for (size_t i = 0; i < 4; ++i) {
      if (i) text += '.';
      text += UIntToString(Byte(address, i));
    }
    return text;
  }
  if (!IsPackedIpv6(address)) return {};
  // The longest run of zero groups, the leftmost among equals; a run of one
  // group counts.
  int bestStart = -1;
  int bestLength = 0;
  for (int i = 0; i < 8;) {
    if (Group(address, size_t(i)) != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && Group(address, size_t(j)) == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  if (bestLength == 8) return "::";
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      i += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    text += UIntToHex(Group(address, size_t(i)), HexCase::Lower, 1);
  }
  return text;
}

std::string FormatEndpoint(const PackedAddress& address) {
  const std::string text = AddressToString(address);
  if (text.empty()) return {};
  const std::string port = UIntToString(PackedPort(address));
  if (IsPackedIpv6(address)) return "[" + text + "]:" + port;
  return text + ":" + port;
}

std::string MaskedAddressToString(const PackedAddress& address) {
  if (IsPackedIpv4(address)) {
    return UIntToString(Byte(address, 0)) + "." + UIntToString(Byte(address, 1)) + ".?.?";
  }
  if (!IsPackedIpv6(address)) return {};
  std::string text;
  for (size_t i = 0; i < 3; ++i) {
    text += UIntToHex(Group(address, i), HexCase::Lower, 4);
    text += ':';
  }
  return text + "?";
}

bool IsUsableAddress(const PackedAddress& address) noexcept {
  if (PackedPort(address) == 0) return false;
  if (IsPackedIpv4(address)) {
    const uint8_t first = Byte(address, 0);
    if (first == 0 || first == 127 || (first >= 224 && first <= 239)) return false;
    return address.compare(0, 4, "\xff\xff\xff\xff", 4) != 0;
  }
  if (IsPackedIpv6(address)) {
    const uint8_t first = Byte(address, 0);
    return first != 0x00 && first != 0xFF;
  }
  return false;
}

bool IsPublicAddress(const PackedAddress& address) noexcept {
  if (IsPackedIpv4(address)) {
    const uint8_t a = Byte(address, 0);
    const uint8_t b = Byte(address, 1);
    if (a == 0 || a == 10 || a == 127) return false;
    if (a == 169 && b == 254) return false;
    if (a == 172 && b >= 16 && b <= 31) return false;
    if (a == 192 && b == 168) return false;
    if (a >= 224 && a <= 239) return false;
    return address.compare(0, 4, "\xff\xff\xff\xff", 4) != 0;
  }
  if (IsPackedIpv6(address)) {
    const uint8_t first = Byte(address, 0);
    return first >= 1 && first <= 251;
  }
  return false;
}

bool IsLoopbackAddress(const PackedAddress& address) noexcept {
  if (IsPackedIpv4(address)) return address.compare(0, 4, "\x7f\0\0\x01", 4) == 0;
  if (IsPackedIpv6(address)) {
    static const char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return address.compare(0, 16, kLoopback, 16) == 0;
  }
  return false;
}

bool IsMulticastAddress(const PackedAddress& address) noexcept {
  if (IsPackedIpv4(address)) {
    const uint8_t first = Byte(address, 0);
    return first >= 224 && first <= 239;
  }
  if (IsPackedIpv6(address)) return Byte(address, 0) == 0xFF;
  return false;
}

}  // namespace bh
