#include <gtest/gtest.h>

#include "net/route/RoutedHttpRequest.h"
#include "tests/net/http/client/ClientTestSupport.h"

namespace bh {
namespace {

TEST(RouteTextTest, TrimAndOnionHosts) {
  EXPECT_EQ(Trim("\t proxy  x \r\n"), "proxy  x");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\xA0x"), "\xA0x");
  const std::pair<const char*, bool> hosts[] = {
      {"abc.onion", true}, {"ABC.ONION", true}, {".onion", true}, {"onion", false}, {"abconion", false}};
  for (const auto& [host, onion] : hosts) EXPECT_EQ(IsOnionServiceHost(host), onion) << host;
}

class RoutedHttpRequestTest : public test::NetLoopTest {
 protected:
  struct Result {
    NetErrorCode code = 1;
    std::string body;
    bool insideCall = false;
  };
  Result Route(const std::string& internet, const std::string& onion, const std::string& url, PropertyMap settings,
               bool cancelAtOnce = false) {
    Result result;
    bool inside = true;
    Soon([&] {
      HttpRequestRoute route;
      route.routeSettings = std::move(settings);
      HttpRequestSpec spec;
      spec.url = url;
      std::function<void()> handle =
          StartRoutedHttpRequest(internet, onion, std::move(route), std::move(spec),
                                 HttpRequestCallables::Quiet([&](PropertyMap, std::string body, NetErrorCode code) {
                                   result.code = code;
                                   result.body = std::move(body);
                                   result.insideCall = inside;
                                   Quit();
                                 }));
      inside = false;
      if (cancelAtOnce) {
        handle();
        Soon([&] { Quit(); });
      }
    });
    RunLoop();
    return result;
  }
  test::ScopedPacer pacer_;
};

TEST_F(RoutedHttpRequestTest, ChoosesTheRouteFromTheRouteTexts) {
  test::ScriptedServer server([](const test::SeenRequest&) -> test::ScriptedServer::Answer {
    return {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ndirect"};
  });
  const std::string direct = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  PropertyMap proxy;  // a proxy that refuses: the route must have tried it
  proxy.Set(Value(kRouteProtocolKey), Value(kProxyHttp));
  proxy.Set(Value(kRouteAddressKey), Value("127.0.0.1"));
  proxy.Set(Value(kRoutePortKey), Value(uint32_t{PackedPort(test::ClosedLoopbackPort())}));
  proxy.Set(Value(kRouteResolvingKey), Value(uint32_t{1}));  // names go to the proxy
  const std::string onion = "http://aaaa.ONION/";
  const struct {
    const char* internet;
    const char* onionRoute;
    std::string url;
    bool withProxy;
    NetErrorCode code;
  } cases[] = {
      {"", "", direct, false, 0},
      {"default", "", direct, false, 0},
      {"", "", direct, true, neterr::kProxyConnectionRefused},
      {" PROXY\t", "", direct, true, neterr::kProxyConnectionRefused},
      {"proxy", "", direct, false, neterr::kNetworkUnreachable},
      {"tor", "", direct, false, neterr::kNetworkUnreachable},
      {"internal", "", direct, false, neterr::kNetworkUnreachable},
      {"none", "", direct, false, neterr::kNetworkUnreachable},
      {"", "default", onion, false, neterr::kNetworkUnreachable},
      {"", "", onion, false, neterr::kHostUnreachable},  // tor: not a valid onion address (no client yet)
      {"", "internal", onion, false, neterr::kHostUnreachable},
      {"", "", onion, true, neterr::kProxyConnectionRefused},
  };
  for (const auto& c : cases) {
    const Result result = Route(c.internet, c.onionRoute, c.url, c.withProxy ? proxy : PropertyMap());
    EXPECT_EQ(result.code, c.code) << "'" << c.internet << "' '" << c.onionRoute << "' " << c.url << ": "
                                   << NetErrorText(result.code);
    EXPECT_FALSE(result.insideCall);
  }
  EXPECT_EQ(Route("none", "", direct, {}, true).code, 1u);  // cancelled: never completed
}

TEST_F(RoutedHttpRequestTest, OnionRouteRunsOnTheClientsStream) {
  test::ScriptedServer service([](const test::SeenRequest& request) -> test::ScriptedServer::Answer {
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(request.Path().size()) + "\r\n\r\n" +
            request.Path()};
  });
  std::string askedKey;
  uint32_t askedPort = 0;
  OnionServiceClient fake;
  fake.parseAddress = [](const std::string& host) { return host == "good.onion" ? std::string(32, 'k') : ""; };
  fake.connect = [&](const std::string& key, uint32_t port, std::function<void()>, WrapSocketCallable,
                     RoutedDone done) {
    askedKey = key;
    askedPort = port;
    return OpenRoutedConnectionToAddress({}, 0, {}, {}, service.Address(), 0, RouteNotifications::Quiet(),
                                         std::move(done));
  };
  const OnionServiceClient previous = SetOnionServiceClient(fake);
  const Result result = Route("", "tor", "HTTP://good.onion/page", {});
  EXPECT_EQ(result.code, 0u) << NetErrorText(result.code);
  EXPECT_EQ(result.body, "/page");
  EXPECT_EQ(askedKey, std::string(32, 'k'));
  EXPECT_EQ(askedPort, 80u);
  ASSERT_EQ(service.Requests().size(), 1u);
  EXPECT_TRUE(service.Requests()[0].HasHeader("Host: good.onion"));
  EXPECT_EQ(Route("", "tor", "http://bad.onion/", {}).code, neterr::kHostUnreachable);
  Route("", "tor", "https://good.onion/", {}, true);
  EXPECT_EQ(askedPort, 443u);
  SetOnionServiceClient(previous);
}

}  // namespace
}  // namespace bh
