#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "net/adapters/LocalAdapters.h"
#include "net/address/PackedAddress.h"

namespace bh {
namespace {

constexpr uint32_t kFamily4 = HashName("4");
constexpr uint32_t kFamily6 = HashName("6");

Value Entry(StringList names, std::vector<const char*> addresses) {
  StringList packed;
  for (const char* a : addresses) packed.push_back(ParseAddress(a, 0));
  return Value(ValueList{Value(std::move(names)), Value(std::move(packed))});
}

TEST(LocalAdaptersTest, LoopbackAdapterIsListed) {
  std::vector<Value> adapters = ListLocalAddresses();
  bool loopback4 = false;
  for (const Value& entry : adapters) {
    const ValueList& parts = entry.GetList();
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_FALSE(parts[0].GetStringList().empty());
    for (const std::string& address : parts[1].GetStringList()) {
      EXPECT_TRUE(address.size() == 6 || address.size() == 18);
      EXPECT_EQ(PackedPort(address), 0);
      if (AddressToString(address) == "127.0.0.1") loopback4 = true;
    }
  }
  EXPECT_TRUE(loopback4);
  EXPECT_EQ(LocalAddressForName("lo", kFamily4), ParseAddress("127.0.0.1", 0));
}

TEST(LocalAdaptersTest, AddressForName) {
  const std::vector<Value> adapters = {
      Entry({"eth0", "Wired link"}, {"192.0.2.10", "192.0.2.11"}),
      Entry({"wlan0"}, {}),
      Entry({"eth0", "Wired link"}, {"2001:db8::10"}),
  };
  struct Case {
    const char* text;
    uint32_t family;
    const char* expected;  // "" for empty
  };
  const Case cases[] = {
      {"eth0", kFamily4, "192.0.2.10"},
      {"  Wired link \t", kFamily4, "192.0.2.10"},
      {"eth0", kFamily6, "2001:db8::10"},
      {"10.1.2.3", kFamily4, "10.1.2.3"},
      {"10.1.2.3", kFamily6, ""},
      {"::1", kFamily6, "::1"},
      {"wlan0", kFamily4, ""},    // no address of the family
      {"wlan9", kFamily4, ""},    // unknown adapter: an error, not loopback
      {"eth0", HashName("5"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PackedAddress found = LocalAddressForName(c.text, c.family, adapters);
    EXPECT_EQ(found.empty() ? std::string() : AddressToString(found), c.expected);
    if (!found.empty()) {
      EXPECT_EQ(PackedPort(found), 0);
    }
  }
}

TEST(LocalAdaptersTest, GatewaysFromRouteTables) {
  const char* ipv4 =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
      "eth1\t00000000\t8A00000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth2\t00000000\t0101FEA9\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth3\t00000000\t01004064\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth4\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "bad\t00000000\tZZ\t0003\n";
  std::vector<std::string> texts;
  for (const PackedAddress& g : FilterGateways(ParseRouteGateways(ipv4))) texts.push_back(AddressToString(g));
  EXPECT_EQ(texts, (std::vector<std::string>{"192.168.1.1", "10.0.0.138", "169.254.1.1", "192.168.1.1"}));

  const char* ipv6 =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n"
      "20010db8000000000000000000000000 40 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 00000100 00000001 00000000 00000001 eth0\n";
  auto v6 = ParseIpv6RouteGateways(ipv6);
  ASSERT_EQ(v6.size(), 1u);
  EXPECT_EQ(AddressToString(v6[0]), "fe80::1");
  EXPECT_EQ(PackedPort(v6[0]), 0);
}

}  // namespace
}  // namespace bh
