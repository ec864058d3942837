// Reading the values of server.txt.
#include <gtest/gtest.h>

#include "web/front/ports/PortKeys.h"
#include "web/front/ports/ServerSettingsFile.h"
#include "web/site/RecordText.h"

namespace bh::ports {
namespace {

TEST(ServerSettingsFile, ListItemsAndPorts) {
  const struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"80,8080", {"80", "8080"}},
      {"80 8080", {"80", "8080"}},
      {"80, 8080", {"80", "8080"}},
      {"80 ,8080", {"80", "", "8080"}},
      {"  ", {}},
      {"\"80\" 81", {"\"80", "81"}},
      {"a\"b", {"a", "\"b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CutListItems(c.text), c.items) << c.text;

  EXPECT_EQ(AcceptedPorts("0 70000 abc 8443 443 -1 65535"), (std::vector<uint16_t>{8443, 443, 65535}));
  EXPECT_EQ(MainPort(AcceptedPorts("8443 443"), 443), 443);
  EXPECT_EQ(MainPort(AcceptedPorts("8443 9443"), 443), 8443);
  EXPECT_EQ(MainPort(AcceptedPorts("x"), 80), 0);
}

TEST(ServerSettingsFile, ModeCodesAndSwitches) {
  EXPECT_EQ(ListenModeNumber("4"), 0u);
  EXPECT_EQ(ListenModeNumber("46"), 1u);
  EXPECT_EQ(ListenModeNumber("64"), 2u);
  EXPECT_EQ(ListenModeNumber("6"), 3u);
  for (const char* refused : {"", "a6", "466", "4 6"}) EXPECT_FALSE(ListenModeNumber(refused)) << refused;
  EXPECT_EQ(OutgoingCode("4"), 177625u);
  EXPECT_EQ(OutgoingCode("6"), 177627u);
  // Values come trimmed from the parser: blanks around a code do no harm.
  EXPECT_EQ(OutgoingCode(ParseNameValueLines("out_ipmode:  46  ").GetByName("out_ipmode").GetString()), 5861679u);

  EXPECT_TRUE(PortMappingOn(Value("No")));
  EXPECT_TRUE(PortMappingOn(Value("1")));
  EXPECT_TRUE(PortMappingOn(Value(int32_t{1})));
  for (const char* off : {"", "n", "no", "0"}) EXPECT_FALSE(PortMappingOn(Value(off))) << off;
  const Value zero("0");
  const Value on("yes");
  EXPECT_FALSE(ProxyFlagOn(nullptr));
  EXPECT_FALSE(ProxyFlagOn(&zero));
  EXPECT_TRUE(ProxyFlagOn(&on));
}

TEST(ServerSettingsFile, OutProxyMap) {
  const PropertyMap proxy = OutProxyMap(ParseNameValueLines(
      "proxy_proto:SOCKS5\nproxy_address: proxy.test \nproxy_port:1080x\nproxy_ssl:1\nproxy_resolving:0\n"
      "proxy_login:ann"));
  EXPECT_EQ(proxy.Get(Value(kProxyProtocol)), Value(HashName("socks5")));
  EXPECT_EQ(proxy.Get(Value(kProxyAddress)), Value("proxy.test"));
  EXPECT_EQ(proxy.Get(Value(kProxyPort)), Value(uint32_t{0}));
  EXPECT_EQ(proxy.Get(Value(kProxySsl)), Value(int32_t{1}));
  EXPECT_FALSE(proxy.Contains(Value(kProxyResolving)));
  EXPECT_EQ(proxy.Get(Value(kProxyLogin)), Value("ann"));
  EXPECT_TRUE(proxy.Get(Value(kProxyPassword)).IsEmpty());
}

}  // namespace
}  // namespace bh::ports
