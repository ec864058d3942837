// The reply writers against a connection of the test's own, with sessions
// placed two levels below a site object, as in a running site.
#include <gtest/gtest.h>

#include "core/object/ISetup.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/AppIdentity.h"
#include "core/registry/GenericObjects.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/HttpResponse.h"
#include "tests/net/http/FakeRequestSocket.h"
#include "web/front/FrontKeys.h"
#include "web/front/ReplyWriters.h"

namespace bh {
namespace {

using test::FakeRequestSocket;

// A site object with a session store and one session below it.
struct SiteTree {
  explicit SiteTree(const PropertyMap& siteProps) {
    site = ContainerObject::Create(siteProps, ConstructionStack());
    store = ContainerObject::Create(PropertyMap(), ConstructionStack{site});
    session = MakeObject<PropertyObject>(PropertyMap(), ConstructionStack{store}).object;
  }
  ~SiteTree() { CastTo<ISetup>(site.Get())->Destroy(PropertyMap()); }
  void SetSession(uint32_t key, Value value) { CastTo<IProp>(session.Get())->Set(Value(key), std::move(value)); }

  InterfacePtr<IObj> site;
  InterfacePtr<IObj> store;
  InterfacePtr<IObj> session;
};

PropertyMap SiteProps(std::string_view cookieDomain, bool sslRedir) {
  PropertyMap settings;
  settings.Set(Value("cookie_domain"), Value(cookieDomain));
  PropertyMap props;
  props.Set(Value(front::kServerSettings), Value(settings));
  props.Set(Value(front::kSslRedir), Value::Bool(sslRedir));
  return props;
}

TEST(ReplyWritersTest, CannedRepliesCarryTheirExactBodies) {
  const struct {
    uint32_t status;
    const char* body;
  } table[] = {{400, "400 bad request\r\n"},    {403, "403 no permission\r\n"},
               {404, "404 not found\r\n"},      {500, "500 server error\r\n"}};
  for (const auto& row : table) {
    FakeRequestSocket* fake = nullptr;
    InterfacePtr<IHTTPRequestSocket> connection = FakeRequestSocket::Make(&fake);
    InterfacePtr<IHTTPRequestSocket> request = connection;
    switch (row.status) {
      case 400: SendBadRequest(std::move(request)); break;
      case 403: SendNoPermissionReply(std::move(request)); break;
      case 404: SendNotFoundReply(std::move(request)); break;
      default: SendServerErrorReply(std::move(request)); break;
    }
    EXPECT_FALSE(request) << "the caller's reference is taken";
    EXPECT_EQ(fake->Joined(), "reply:" + std::to_string(row.status) + " v0 len" +
                                  std::to_string(std::string(row.body).size()) + " body=" + row.body + " end finish");
    const auto& headers = fake->lastHead.headers;
    EXPECT_EQ(headers.at("Content-Type"), "text/plain");
    EXPECT_EQ(headers.at("Server"), GetAppName() + "/1.25");
    EXPECT_EQ(headers.count("Set-Cookie"), 0u);
    EXPECT_EQ(headers.size(), 2u);
  }
}

TEST(ReplyWritersTest, ReplyThroughAResponseClosesIt) {
  FakeRequestSocket* fake = nullptr;
  InterfacePtr<IHTTPRequestSocket> connection = FakeRequestSocket::Make(&fake);
  HttpRequestHead head;
  head.method = "GET";
  head.path = "/";
  head.version = 110;
  InterfacePtr<IHttpResponse> response = CreateHttpResponse(head, connection);
  IHttpResponse* raw = response.Get();
  InterfacePtr<IHttpResponse> keep = response;
  fake->log.clear();
  SendFoundReply(std::move(response), "/next", nullptr);
  EXPECT_EQ(fake->Joined(), "reply:302 v0 len11 body=302 found\r\n end finish");
  EXPECT_EQ(fake->lastHead.headers.at("Location"), "/next");
  EXPECT_EQ(raw->GetConnection(), nullptr) << "the response is closed";
}

TEST(ReplyWritersTest, CallerHeadersReplaceTheStandardOnes) {
  FakeRequestSocket* fake = nullptr;
  InterfacePtr<IHTTPRequestSocket> connection = FakeRequestSocket::Make(&fake);
  PropertyMap headers;
  headers.Set(Value("Content-Type"), Value("text/html; charset=utf-8"));
  headers.Set(Value("Server"), Value("other"));
  headers.Set(Value("X-Extra"), Value("1"));
  SendPageReply(200, headers, "text/plain", std::string("a\0b", 3), nullptr, connection.Get());
  EXPECT_EQ(fake->lastHead.headers.at("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(fake->lastHead.headers.at("Server"), "other");
  EXPECT_EQ(fake->lastHead.headers.at("X-Extra"), "1");
  EXPECT_EQ(fake->lastHead.contentLength, 3);
}

TEST(ReplyWritersTest, SessionCookieFollowsTheSiteSettings) {
  const std::string id16 = "0123456789abcdef";
  const struct {
    const char* domain;
    bool ssl;
    bool push;
    std::string id;
    const char* cookie;  // nullptr: no Set-Cookie
  } table[] = {
      {"", false, true, "\xff", "sid=74; Path=/; HttpOnly"},  // 11111 111|00
      {" \t example.test \r", true, true, "\x01", "sid=ae; Domain=example.test; Path=/; HttpOnly; secure"},
      {"   ", false, true, "", "sid=; Path=/; HttpOnly"},
      {"example.test", true, false, "\x01", nullptr},
      {"", false, true, id16, "sid=gaytemzugu3doobzmfrggzdfmy; Path=/; HttpOnly"},
  };
  for (const auto& row : table) {
    SiteTree tree(SiteProps(row.domain, row.ssl));
    tree.SetSession(front::kPushCookie, Value::Bool(row.push));
    tree.SetSession(front::kName, Value(row.id));
    for (int redirect = 0; redirect < 2; ++redirect) {
      FakeRequestSocket* fake = nullptr;
      InterfacePtr<IHTTPRequestSocket> connection = FakeRequestSocket::Make(&fake);
      PropertyMap own;
      own.Set(Value("Set-Cookie"), Value("from-caller"));
      if (redirect) {
        InterfacePtr<IHTTPRequestSocket> request = connection;
        SendMovedPermanentlyReply(std::move(request), "/x", tree.session.Get());
      } else {
        SendPageReply(200, own, "text/html", "hi", tree.session.Get(), connection.Get());
      }
      const auto& headers = fake->lastHead.headers;
      if (row.cookie) {
        EXPECT_EQ(headers.at("Set-Cookie"), row.cookie) << row.domain;
      } else if (redirect) {
        EXPECT_EQ(headers.count("Set-Cookie"), 0u);
      } else {
        EXPECT_EQ(headers.at("Set-Cookie"), "from-caller");
      }
    }
  }
  EXPECT_EQ(FormatSessionCookie(id16, "", false).size(), std::string("sid=; Path=/; HttpOnly").size() + 26);
}

TEST(ReplyWritersTest, SessionOutsideASiteSendsNoCookie) {
  CreatedObject lone = MakeObject<PropertyObject>(PropertyMap(), ConstructionStack());
  CastTo<IProp>(lone.object.Get())->Set(Value(front::kPushCookie), Value::Bool(true));
  FakeRequestSocket* fake = nullptr;
  InterfacePtr<IHTTPRequestSocket> connection = FakeRequestSocket::Make(&fake);
  SendPageReply(200, PropertyMap(), "text/plain", "", lone.object.Get(), connection.Get());
  EXPECT_EQ(fake->lastHead.headers.count("Set-Cookie"), 0u);
}

TEST(ReplyWritersTest, EscapeHtmlAttribute) {
  const struct {
    std::string in;
    std::string out;
  } table[] = {
      {"", ""},
      {"a<b>&'\"", "a&lt;b&gt;&amp;&#39;&quot;"},
      {"tab\there\nline", "tab here line"},
      {std::string("\0\x1f\x20\x7f", 4), std::string("  \x20\x7f", 4)},
      {"\xc3\xa9\xff", "\xc3\xa9\xff"},
  };
  for (const auto& row : table) EXPECT_EQ(EscapeHtmlAttribute(row.in), row.out) << row.in;
}

}  // namespace
}  // namespace bh
