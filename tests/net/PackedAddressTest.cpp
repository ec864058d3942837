#include "net/address/PackedAddress.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "net/socket/SocketAddress.h"

namespace bh {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Eight 16-bit groups and a port.
PackedAddress Groups(std::initializer_list<int> groups, uint16_t port = 0) {
  std::string s;
  for (int g : groups) {
    s.push_back(static_cast<char>(g >> 8));
    s.push_back(static_cast<char>(g & 0xFF));
  }
  return PackAddress(s, port);
}

TEST(ParseAddress, NumericTextsOnly) {
  EXPECT_EQ(ParseAddress("0.0.0.0", 0), std::string(6, '\0'));
  EXPECT_EQ(ParseAddress("::", 80), std::string(16, '\0') + Bytes({0x00, 0x50}));
  EXPECT_EQ(ParseAddress("10.1.2.3", 443), Bytes({10, 1, 2, 3, 0x01, 0xbb}));
  EXPECT_EQ(ParseAddress("::ffff:1.2.3.4", 1), Groups({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}, 1));
  EXPECT_EQ(ParseAddress("2001:db8::1", 65535), Groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, 65535));
  for (const char* bad : {"localhost", "", " 10.1.2.3", "10.1.2", "10.1.2.3.4", "256.1.1.1", "1::2::3", "[::1]"}) {
    EXPECT_EQ(ParseAddress(bad, 80), "") << bad;
  }
  // A NUL inside the text is not an end.
  EXPECT_EQ(ParseAddress(std::string_view("10.1.2.3\0junk", 13), 80), "");
}

TEST(AddressToString, ShortestTextsWithoutPort) {
  const struct {
    PackedAddress address;
    const char* text;
  } cases[] = {
      {ParseAddress("192.168.0.1", 80), "192.168.0.1"},
      {ParseAddress("0.0.0.0", 0), "0.0.0.0"},
      {Groups({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
      {Groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
      {Groups({1, 0, 2, 3, 4, 5, 6, 7}), "1::2:3:4:5:6:7"},
      {Groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {Groups({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
      {Groups({0, 0, 1, 0, 0, 0, 1, 0}), "0:0:1::1:0"},
      {Groups({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}), "::ffff:102:304"},
      {Groups({0xfe80, 0, 0, 0, 0xabcd, 0, 0, 0}), "fe80::abcd:0:0:0"},
      {Groups({1, 2, 3, 4, 5, 6, 7, 8}), "1:2:3:4:5:6:7:8"},
      {"", ""},
      {Bytes({1, 2, 3, 4, 5}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressToString(c.address), c.text);
}

TEST(FormatEndpoint, AddressAndPort) {
  EXPECT_EQ(FormatEndpoint(ParseAddress("10.0.0.2", 8080)), "10.0.0.2:8080");
  EXPECT_EQ(FormatEndpoint(ParseAddress("::1", 443)), "[::1]:443");
  EXPECT_EQ(FormatEndpoint(ParseAddress("::ffff:10.0.0.1", 5)), "[::ffff:a00:1]:5");
  EXPECT_EQ(FormatEndpoint(ParseAddress("1.2.3.4", 65535)), "1.2.3.4:65535");
  EXPECT_EQ(FormatEndpoint(""), "");
}

TEST(MaskedAddressToString, HidesTheHostPart) {
  EXPECT_EQ(MaskedAddressToString(ParseAddress("203.0.113.7", 1)), "203.0.?.?");
  EXPECT_EQ(MaskedAddressToString(ParseAddress("2001:db8::1", 1)), "2001:0db8:0000:?");
  EXPECT_EQ(MaskedAddressToString(ParseAddress("fe80::1", 0)), "fe80:0000:0000:?");
  EXPECT_EQ(MaskedAddressToString(""), "");
}

TEST(AddressClasses, Table) {
  struct Case {
    const char* text;
    uint16_t port;
    bool usable, isPublic, loopback, multicast;
  };
  const Case cases[] = {
      {"8.8.8.8", 0, false, true, false, false},
      {"8.8.8.8", 53, true, true, false, false},
      {"127.0.0.1", 80, false, false, true, false},
      {"127.0.0.2", 80, false, false, false, false},
      {"10.0.0.1", 1, true, false, false, false},
      {"0.1.2.3", 1, false, false, false, false},
      {"172.32.0.1", 1, true, true, false, false},
      {"172.31.255.255", 1, true, false, false, false},
      {"172.16.0.0", 1, true, false, false, false},
      {"169.253.0.1", 1, true, true, false, false},
      {"169.254.1.1", 1, true, false, false, false},
      {"192.168.255.255", 1, true, false, false, false},
      {"224.0.0.1", 1, false, false, false, true},
      {"239.255.255.255", 1, false, false, false, true},
      {"240.0.0.1", 1, true, true, false, false},
      {"255.255.0.1", 1, true, true, false, false},
      {"255.255.255.255", 1, false, false, false, false},
      {"100.64.0.1", 1, true, true, false, false},
      {"2001:db8::1", 1, true, true, false, false},
      {"fd00::1", 1, true, false, false, false},
      {"fe80::1", 1, true, false, false, false},
      {"ff02::1", 1, false, false, false, true},
      {"::1", 1, false, false, true, false},
      {"::ffff:127.0.0.1", 1, false, false, false, false},
      {"100::1", 1, true, true, false, false},
      {"fb00::1", 1, true, true, false, false},
      {"fc00::1", 1, true, false, false, false},
  };
  for (const Case& c : cases) {
    const PackedAddress a = ParseAddress(c.text, c.port);
    ASSERT_FALSE(a.empty()) << c.text;
    EXPECT_EQ(IsUsableAddress(a), c.usable) << c.text << " port " << c.port;
    EXPECT_EQ(IsPublicAddress(a), c.isPublic) << c.text;
    EXPECT_EQ(IsLoopbackAddress(a), c.loopback) << c.text;
    EXPECT_EQ(IsMulticastAddress(a), c.multicast) << c.text;
  }
  for (const PackedAddress& none : {std::string(), Bytes({1}), Bytes({1, 2, 3, 4, 5, 6, 7})}) {
    EXPECT_FALSE(IsUsableAddress(none));
    EXPECT_FALSE(IsPublicAddress(none));
    EXPECT_FALSE(IsLoopbackAddress(none));
    EXPECT_FALSE(IsMulticastAddress(none));
  }
}

TEST(SocketAddress, RoundTripsBothFamiliesAndRefusesOtherLengths) {
  SocketAddressBuffer buffer;
  socklen_t length = 99;
  const PackedAddress v4 = ParseAddress("10.1.2.3", 443);
  ASSERT_NE(ToSockaddr(v4, buffer, &length), nullptr);
  EXPECT_EQ(length, socklen_t(sizeof(sockaddr_in)));
  const auto* in = reinterpret_cast<const sockaddr_in*>(&buffer);
  EXPECT_EQ(in->sin_family, AF_INET);
  EXPECT_EQ(ntohs(in->sin_port), 443);
  EXPECT_EQ(FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), length), v4);

  const PackedAddress v6 = ParseAddress("2001:db8::7", 8080);
  ASSERT_NE(ToSockaddr(v6, buffer, &length), nullptr);
  EXPECT_EQ(length, socklen_t(sizeof(sockaddr_in6)));
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&buffer);
  EXPECT_EQ(in6->sin6_family, AF_INET6);
  EXPECT_EQ(in6->sin6_scope_id, 0u);
  EXPECT_EQ(in6->sin6_flowinfo, 0u);
  EXPECT_EQ(FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), length), v6);

  std::memset(&buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(ToSockaddr("", buffer, &length), nullptr);
  EXPECT_EQ(length, 0u);
  const auto* raw = reinterpret_cast<const unsigned char*>(&buffer);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof buffer, [](unsigned char b) { return b == 0; }));

  sockaddr_storage other{};
  other.ss_family = AF_UNIX;
  EXPECT_EQ(FromSockaddr(reinterpret_cast<sockaddr*>(&other), sizeof other), "");
  // Too short for its family.
  ToSockaddr(v6, buffer, &length);
  EXPECT_EQ(FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), 8), "");
}

TEST(PackedPort, ReadsAndReplacesThePort) {
  EXPECT_EQ(PackedPort(ParseAddress("1.2.3.4", 0xABCD)), 0xABCD);
  EXPECT_EQ(PackedPort(""), 0);
  EXPECT_EQ(WithPort(ParseAddress("::1", 1), 443), ParseAddress("::1", 443));
  EXPECT_EQ(WithPort("abc", 443), "abc");
}

}  // namespace
}  // namespace bh
