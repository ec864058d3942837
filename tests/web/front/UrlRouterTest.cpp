// The router on a running site front over a fixture site: the system areas,
// the folder types and keywords, forums, file areas, the built-in static
// files, and the refusal of every target that could leave the site folder.
// Handlers of the test's own, registered by type id, record what they were
// made with and answer with their type id.
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/misc/DebugMode.h"
#include "base/misc/FastHash64.h"
#include "core/object/IOwned.h"
#include "files/resources/EmbeddedResources.h"
#include "net/http/IHttpResponse.h"
#include "tests/web/front/SiteFrontFixture.h"
#include "web/front/ReplyWriters.h"
#include "web/front/SiteChildren.h"
#include "web/front/SiteFolderCheck.h"
#include "web/front/UrlRouter.h"
#include "web/pages/PageHistoryHandlers.h"
#include "web/pages/PageViewHandler.h"

namespace bh {
namespace {

using namespace page_type;
using test::SiteTestConnection;

// What the last test handler was made with.
struct MadeHandler {
  uint32_t type = 0;
  PropertyMap properties;
  bool ownerIsSession = false;
};
MadeHandler g_lastHandler;

class RecordingPageHandler : public ObjectImpl<PropertyObjectBase, IPageHandler> {
 public:
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    g_lastHandler = MadeHandler();
    g_lastHandler.type = properties.GetById(kTypeKey).ToUInt32Or(0);
    g_lastHandler.properties = properties;
    g_lastHandler.ownerIsSession = !stack.empty() && CastTo<IPageHandler>(stack.back().Get()) &&
                                   CastTo<IProp>(stack.back().Get())->Get(Value(kTypeKey)) == Value(kTypeSession);
    return SetupFromProperties(properties, stack);
  }
  void HandleRequest(InterfacePtr<IHttpResponse> request) override {
    char text[16];
    std::snprintf(text, sizeof text, "%x", g_lastHandler.type);
    SendPageReply(299, PropertyMap(), "text/plain", text, nullptr, request.Get());
    DestroyObject(Identity());
  }
};

constexpr uint32_t kRegisteredTypes[] = {
    kCaptchaImageHandler, kLoginPageHandler, kLoginPostHandler, kRemoteLoginPageHandler, kRemoteLoginPostHandler,
    kLogoutHandler, kRegisterPageHandler, kRegisterPostHandler, kAdminPageHandler, kUserListHandler,
    kUserAdminPageHandler, kUserAdminPostHandler, kChatroomsAdminHandler, kFeedsStatusHandler, kFeedsPostHandler,
    kServerStatusPageHandler, kServerStatusPostHandler, kServerLogPageHandler, kServerLogPostHandler,
    kTemplateAdminPageHandler, kTemplateAdminPostHandler, kTemplateUpdatePageHandler, kTemplateUpdatePostHandler,
    kBandwidthEditPageHandler, kBandwidthEditPostHandler, kBandwidthPageHandler, kBandwidthPagePostHandler,
    kTagsViewHandler, kNewPageHandler, kUploadPageHandler, kUploadPostHandler, kNewMediaPageHandler,
    kMediaUploadPostHandler, kTypePageHandler, kTypePostHandler, kProtectionPageHandler, kProtectionPostHandler,
    kUserLevelsPageHandler, kUserLevelsPostHandler, kLogPageHandler, kFileCommandsPostHandler, kChatPageHandler,
    kFeedKeyHandler, kFeedOutputHandler, kEditPageHandler, kEditPostHandler, kPageHistoryHandler,
    kPageHistoryPostHandler, kPageDiffHandler, kPurgeHistoryHandler, kPurgeHistoryPostHandler, kUserHomePostHandler,
    kPageViewHandler, kCreateForumPageHandler, kForumSettingsPageHandler, kTopicCreatePageHandler,
    kTopicListPageHandler, kCreateForumPostHandler, kForumSettingsPostHandler, kTopicCreatePostHandler,
    kTopicListPostHandler, kMessageEditPageHandler, kReplyPageHandler, kTopicViewPageHandler,
    kMessageEditPostHandler, kReplyPostHandler, kTopicViewPostHandler, kCreateDirectoryPageHandler,
    kCreateDirectoryPostHandler, kFileBrowseHandler, kErrorReportReceiver};

class UrlRouterTest : public test::SiteFrontTest {
 protected:
  void SetUp() override {
    for (uint32_t type : kRegisteredTypes) {
      RegisterClass(ServiceRegistry::GetFactory(service::kSites), type, std::nullopt,
                    MakeObject<RecordingPageHandler>);
    }
    SiteFile("server.txt", "https_redir: 0\n");
    const std::string site = std::string(kHost) + "/";
    for (const char* name : {"docs", "docs/0_page", "nocurrent", "nocurrent/0_page", "files", "files/sub",
                             "files/pagechild", "forum1", "forum1/topic5", "errors", "capital", "plain",
                             "1_disabled_old", "1_disabled_old/0_page"}) {
      folder.MakeFolder(site + name);
    }
    folder.Write(site + "docs/0_page/current.txt", "1\n");
    folder.Write(site + "1_disabled_old/0_page/current.txt", "1\n");
    folder.Write(site + "files/0_type.txt", "  files  \r\nsecond line\n");
    folder.Write(site + "files/a.txt", "text");
    folder.Write(site + "files/pagechild/0_type.txt", "page\n");
    folder.Write(site + "forum1/0_type.txt", "forum");
    folder.Write(site + "errors/0_type.txt", "error_report_receiver\n");
    folder.Write(site + "capital/0_type.txt", "Page\n");
    StartSite();
  }
  // The recording handlers stand in for real ones only in these tests.
  void TearDown() override {
    test::SiteFrontTest::TearDown();
    RegisterPageViewClasses();
    RegisterPageHistoryClasses();
  }

  // One request through the site; answers its connection once replied.
  SiteTestConnection* Send(const std::string& method, const std::string& target,
                           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + kHost + ":8080\r\n";
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    HttpRequestHead head = ParseHead(text + "\r\n");
    head.host = std::string(kHost) + ":8080";
    SiteTestConnection* raw = nullptr;
    InterfacePtr<IHTTPRequestSocket> connection = SiteTestConnection::Make(&raw);
    connections.push_back(connection);
    g_lastHandler = MadeHandler();
    front->HandleRequest(std::move(head), connection);
    EXPECT_TRUE(Drive([raw] { return raw->status != 0; })) << method << " " << target;
    return raw;
  }
  // "handler <hex>" for a handler, else the status.
  std::string Outcome(const std::string& method, const std::string& target) {
    SiteTestConnection* connection = Send(method, target);
    if (connection->status != 299) return std::to_string(connection->status);
    char text[32];
    std::snprintf(text, sizeof text, "handler %x", g_lastHandler.type);
    return text;
  }
  static std::string H(uint32_t type) {
    char text[32];
    std::snprintf(text, sizeof text, "handler %x", type);
    return text;
  }
};

struct RouteCase {
  const char* method;
  const char* target;
  std::string expected;
};

TEST_F(UrlRouterTest, SystemAreas) {
  const RouteCase cases[] = {
      {"GET", "/login", H(kLoginPageHandler)},
      {"GET", "/login/", H(kLoginPageHandler)},
      {"POST", "/login", H(kLoginPostHandler)},
      {"GET", "/login/x", "404"},
      {"GET", "/remote_login", H(kRemoteLoginPageHandler)},
      {"POST", "/remote_login", H(kRemoteLoginPostHandler)},
      {"GET", "/logout", H(kLogoutHandler)},
      {"POST", "/logout", "400"},
      {"GET", "/register", H(kRegisterPageHandler)},
      {"POST", "/register/a", "404"},
      {"GET", "/_captchas/x.png", H(kCaptchaImageHandler)},
      {"POST", "/_captchas/x.png", "400"},
      {"GET", "/.well-known/other", "400"},
      {"GET", "/.well-known/acme-challenge/token", "404"},  // no ACME client in this process
      {"GET", "/admin", H(kAdminPageHandler)},
      {"POST", "/admin", "400"},
      {"GET", "/ADMIN/Users", H(kUserListHandler)},
      {"POST", "/admin/users", "400"},
      {"GET", "/admin/users/bob", H(kUserAdminPageHandler)},
      {"POST", "/admin/users/bob", H(kUserAdminPostHandler)},
      {"GET", "/admin/users/a/b", "404"},
      {"GET", "/admin/foo", "404"},
      {"GET", "/admin/chatrooms", H(kChatroomsAdminHandler)},
      {"POST", "/admin/chatrooms", "400"},
      {"POST", "/admin/feeds", H(kFeedsPostHandler)},
      {"GET", "/admin/status", H(kServerStatusPageHandler)},
      {"POST", "/admin/log", H(kServerLogPostHandler)},
      {"GET", "/admin/template", H(kTemplateAdminPageHandler)},
      {"POST", "/admin/template/update", H(kTemplateUpdatePostHandler)},
      {"GET", "/admin/bandwidth?edit=1", H(kBandwidthEditPageHandler)},
      {"POST", "/admin/bandwidth?edit", H(kBandwidthEditPostHandler)},
      {"GET", "/admin/bandwidth/x?edit=1", H(kBandwidthPageHandler)},
      {"POST", "/admin/bandwidth/graph/x", H(kBandwidthPagePostHandler)},
      {"PUT", "/login", "400"},
      {"DELETE", "/docs", "400"},
  };
  for (const RouteCase& c : cases) EXPECT_EQ(Outcome(c.method, c.target), c.expected) << c.method << " " << c.target;
}

TEST_F(UrlRouterTest, PageFoldersAndKeywords) {
  const RouteCase cases[] = {
      {"GET", "/docs", H(kPageViewHandler)},
      {"GET", "/docs/", H(kPageViewHandler)},
      {"GET", "/docs?edit", H(kEditPageHandler)},
      {"GET", "/docs?a=1&edit", H(kEditPageHandler)},
      {"GET", "/docs?edit&history", H(kEditPageHandler)},
      {"POST", "/docs?history&edit", H(kEditPostHandler)},
      {"GET", "/docs?edit&stream", "400"},
      {"GET", "/docs?chat", "400"},
      {"POST", "/docs?chat", H(kChatPageHandler)},
      {"POST", "/docs?diff", "400"},
      {"GET", "/docs?diff", H(kPageDiffHandler)},
      {"GET", "/docs?feed", H(kFeedOutputHandler)},
      {"POST", "/docs?feed", H(kUserHomePostHandler)},
      {"POST", "/docs", H(kUserHomePostHandler)},
      {"GET", "/docs?purge", H(kPurgeHistoryHandler)},
      {"GET", "/docs?create", H(kEditPageHandler)},
      {"GET", "/docs?tags", H(kTagsViewHandler)},
      {"POST", "/docs?tags", "500"},
      {"POST", "/docs?new", "500"},
      {"GET", "/docs?new_media", H(kUploadPageHandler)},
      {"POST", "/docs?new_media_2", H(kMediaUploadPostHandler)},
      {"GET", "/docs?type", H(kTypePageHandler)},
      {"POST", "/docs?protection", H(kProtectionPostHandler)},
      {"GET", "/docs?levels", H(kUserLevelsPageHandler)},
      {"POST", "/docs?log", H(kFileCommandsPostHandler)},
      {"GET", "/docs?a=1&tags", H(kPageViewHandler)},  // only the first keyword selects folder commands
      {"GET", "/docs?browse", H(kFileBrowseHandler)},
      {"GET", "/nocurrent?v=3", H(kPageViewHandler)},
      {"GET", "/files/pagechild", "302"},  // a page below a file area stays a page (no version yet)
      {"GET", "/capital", "500"},
      {"GET", "/1_disabled_old?upload", "500"},
      {"GET", "/1_DISABLED_old?upload", "500"},
      {"GET", "/1_disabled_old?VIEW", H(kPageViewHandler)},
      {"GET", "/1_disabled_old?history", H(kPageHistoryHandler)},
  };
  for (const RouteCase& c : cases) EXPECT_EQ(Outcome(c.method, c.target), c.expected) << c.method << " " << c.target;
}

TEST_F(UrlRouterTest, PageWithoutCurrentVersionGoesToItsHistory) {
  folder.MakeFolder(std::string(kHost) + "/no current");
  folder.MakeFolder(std::string(kHost) + "/no current/0_page");
  SiteTestConnection* connection = Send("GET", "/no%20current");
  EXPECT_EQ(connection->status, 302u);
  EXPECT_EQ(connection->lastHead.headers["Location"], "/no%20current?history");
}

TEST_F(UrlRouterTest, ForumsAndFileAreas) {
  const RouteCase cases[] = {
      {"GET", "/forum1/", H(kTopicListPageHandler)},
      {"POST", "/forum1", H(kTopicListPostHandler)},
      {"GET", "/forum1/12", H(kTopicViewPageHandler)},
      {"GET", "/forum1/0", H(kTopicViewPageHandler)},
      {"POST", "/forum1/12?reply", H(kReplyPostHandler)},
      {"GET", "/forum1/12?comment", H(kReplyPageHandler)},
      {"GET", "/forum1/12?edit&reply", H(kMessageEditPageHandler)},
      {"GET", "/forum1?create_forum&post", H(kCreateForumPageHandler)},
      {"GET", "/forum1?post", H(kTopicCreatePageHandler)},
      {"POST", "/forum1?forum_settings", H(kForumSettingsPostHandler)},
      {"GET", "/forum1/012", "400"},
      {"GET", "/forum1/1a", "400"},
      {"GET", "/forum1/4294967296", "400"},
      {"GET", "/forum1/12/3", "400"},
      {"GET", "/forum1/topic5", "400"},  // a folder below the forum is no topic number
      {"GET", "/forum1/12?replyedit", "501"},  // no handler class exists for this type
      {"GET", "/docs?create_forum", H(kCreateForumPageHandler)},
      {"GET", "/files", H(kFileBrowseHandler)},
      {"POST", "/files/", H(kFileCommandsPostHandler)},
      {"GET", "/files/sub?upload=1", H(kUploadPageHandler)},
      {"POST", "/files/sub?upload=1", H(kUploadPostHandler)},
      {"GET", "/files/a.txt", H(kFileBrowseHandler)},
      {"POST", "/files/a.txt", H(kFileBrowseHandler)},
      {"GET", "/files/missing.txt", H(kFileBrowseHandler)},
      {"POST", "/files/missing.txt", H(kUserHomePostHandler)},
      {"GET", "/files/x?create_directory=1", H(kCreateDirectoryPageHandler)},
      {"POST", "/plain?create_directory", H(kCreateDirectoryPostHandler)},
      {"GET", "/plain", H(kFileBrowseHandler)},
      {"POST", "/errors", H(kErrorReportReceiver)},
      {"GET", "/errors", "400"},
  };
  for (const RouteCase& c : cases) EXPECT_EQ(Outcome(c.method, c.target), c.expected) << c.method << " " << c.target;
}

// A feature that is not part of the build leaves its type ids without a
// class: the visitor gets the site's own pages (not found, or "not
// available" with 501) or 405, a file of the site is still sent, and
// nothing is a server error.
TEST_F(UrlRouterTest, TypesWithoutAClassAnswerLikeTheSiteNotLikeAFault) {
  // As if the file areas were not built.
  ServiceRegistry::GetFactory(service::kSites)
      ->Register(Value(kFileBrowseHandler), Value(), PassThroughProperties(),
                 [](PropertyMap, const ConstructionStack&) -> CreatedObject {
                   throw IFactory::UnknownObjTypeException();
                 });
  folder.Write(std::string(kHost) + "/files/icon.png", "\x89PNG\r\n");
  struct Case {
    const char* method;
    const char* target;
    uint32_t status;
    std::string contentType;
    std::string bodyPart;
  };
  const Case cases[] = {
      {"GET", "/files/icon.png", 200, "image/png", "body=\x89PNG\r\n"},
      {"GET", "/files/missing.png", 404, "text/html; charset=UTF-8", "Page not found"},
      {"GET", "/no-such-page", 404, "text/html; charset=UTF-8", "Page not found"},
      {"GET", "/forum1/12?replyedit", 501, "text/html; charset=UTF-8", "not available on this server yet"},
      {"POST", "/forum1/12?replyedit", 405, "text/html; charset=UTF-8", "<h1>405 Method Not Allowed</h1>"},
  };
  for (const Case& c : cases) {
    SiteTestConnection* connection = Send(c.method, c.target);
    EXPECT_EQ(connection->status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(connection->lastHead.headers["Content-Type"], c.contentType) << c.target;
    EXPECT_NE(connection->Joined().find(c.bodyPart), std::string::npos) << c.target << "\n" << connection->Joined();
    if (c.status == 405) {
      EXPECT_EQ(connection->lastHead.headers["Allow"], "GET");
    }
  }
  RegisterClass(ServiceRegistry::GetFactory(service::kSites), kFileBrowseHandler, std::nullopt,
                MakeObject<RecordingPageHandler>);
}

TEST_F(UrlRouterTest, HandlersGetTheirPropertiesAndTheSessionAsOwner) {
  const ComponentPath site = folder.Path({kHost});
  auto path = [&](std::initializer_list<std::string> more) {
    ComponentPath full = site;
    full.insert(full.end(), more.begin(), more.end());
    return Value(StringList(full));
  };
  Send("GET", "/files/a.txt");
  EXPECT_TRUE(g_lastHandler.ownerIsSession);
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kPath), path({"files", "a.txt"}));

  Send("GET", "/files/sub");
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kReqType), Value("files"));
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kPath), path({"files", "sub"}));

  Send("GET", "/docs?tags");  // the type walk has not run
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kReqType), Value());
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kPath), path({"docs"}));

  Send("GET", "/docs?create");
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kCreateFlag), Value(int32_t{1}));
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kPath), Value(StringList{"docs"}));
  Send("GET", "/docs?new_page");
  EXPECT_TRUE(g_lastHandler.properties.GetById(page_prop::kCreateFlag).IsEmpty());

  Send("GET", "/forum1/7?reply");
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kTopicId), Value("7"));
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kPath), path({"forum1"}));

  Send("POST", "/errors");
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kPath), Value(StringList{"errors"}));

  folder.Write(std::string(kHost) + "/docs/0_protection.txt", "members\n");
  Send("GET", "/docs?edit");
  EXPECT_EQ(g_lastHandler.properties.GetById(page_prop::kProtection), Value("members"));
}

// Every target that names something outside the site's page folders, or a
// file of the system's own ("0_..."), however it is spelled, is refused
// before any handler or file access.
TEST_F(UrlRouterTest, TargetsThatCouldLeaveTheSiteAreRefused) {
  const char* targets[] = {
      "/../etc/passwd", "/files/../../x", "/%2e%2e/x", "/files/%2E%2E/%2e%2e/x", "/files/.", "/files/%2e",
      "/a%2fb", "/files%2f..%2f..%2fx", "/a%5cb", "/files%5c..%5c..", "/a%00b", "/files/a.txt%00.png",
      "/%c0%ae%c0%ae/x", "/%c0%afetc", "/%e0%80%ae%e0%80%ae/x", "/0_site/settings/server.txt",
      "/0_SITE/settings/server.txt", "/%30_site/settings/server.txt", "/0%5fsite/https/private.pem",
      "/0_site./settings", "/files/0_type.txt", "/docs/0_page/current.txt", "/docs/0_PAGE/current.txt",
      "/files/a.txt.", "/files/a.txt%20", "/files/%20a.txt", "/.hidden", "//etc/passwd", "/files//a.txt",
      "/files/~", "/a:b", "/a%3a..", "/files/a.txt?%00"};
  for (const char* target : targets) {
    for (const char* method : {"GET", "POST"}) {
      const std::string outcome = Outcome(method, target);
      if (std::string_view(target) == "/files/a.txt?%00") {
        // The query is not part of the path: the file itself is meant.
        EXPECT_EQ(outcome, H(kFileBrowseHandler));
      } else {
        EXPECT_EQ(outcome, "400") << method << " " << target;
      }
    }
  }
}

TEST_F(UrlRouterTest, LinksOutOfTheSiteFolderAreNotFollowed) {
  test::TempFolder outside;
  outside.MakeFolder("secret");
  outside.Write("secret/passwords.txt", "x");
  const std::string site = folder.Text(kHost);
  ASSERT_EQ(symlink(outside.Text("secret").c_str(), (site + "/files/evil").c_str()), 0);
  ASSERT_EQ(symlink(outside.Text("secret/passwords.txt").c_str(), (site + "/files/evil.txt").c_str()), 0);
  ASSERT_EQ(symlink((site + "/files/sub").c_str(), (site + "/files/alias").c_str()), 0);
  ASSERT_EQ(symlink("../../..", (site + "/files/up").c_str()), 0);

  EXPECT_EQ(Outcome("GET", "/files/evil/passwords.txt"), "404");
  EXPECT_EQ(Outcome("GET", "/files/evil/"), "404");
  EXPECT_EQ(Outcome("GET", "/files/evil?browse"), "404");
  EXPECT_EQ(Outcome("GET", "/files/evil.txt"), "404");
  EXPECT_EQ(Outcome("POST", "/files/evil/missing.txt"), "404");
  EXPECT_EQ(Outcome("GET", "/files/up/etc"), "404");
  // A link that stays inside the site is an ordinary folder.
  EXPECT_EQ(Outcome("GET", "/files/alias"), H(kFileBrowseHandler));

  EXPECT_FALSE(IsInsideSiteFolder(folder.Path({kHost}), {"files", "evil", "passwords.txt"}));
  EXPECT_TRUE(IsInsideSiteFolder(folder.Path({kHost}), {"files", "no", "such", "thing"}));
  EXPECT_FALSE(IsInsideSiteFolder(folder.Path({kHost}), {"files", ".."}));
}

TEST_F(UrlRouterTest, BuiltInStaticFilesCarryAnEntityTag) {
  const std::string css = "body { color: red; }\n";
  ExtraEmbeddedFiles files;
  files.Add("templates/static/t/a.css", css);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%llx", static_cast<unsigned long long>(FastHash64(css, 0)));
  EXPECT_EQ(EntityTagOf(css), expected);

  SiteTestConnection* first = Send("GET", "/t/a.css");
  EXPECT_EQ(first->status, 200u);
  EXPECT_EQ(first->lastHead.headers["ETag"], "\"" + std::string(expected) + "\"");
  EXPECT_EQ(first->lastHead.headers["Content-Type"], "text/css");
  EXPECT_NE(first->Joined().find("body=" + css), std::string::npos);

  for (const std::string& tag : {"\"" + std::string(expected) + "\"", std::string(expected)}) {
    SiteTestConnection* again = Send("GET", "/t/a.css", {{"If-None-Match", tag}});
    EXPECT_EQ(again->status, 304u) << tag;
    EXPECT_NE(again->Joined().find("body=304 not modified\r\n"), std::string::npos);
  }
  for (const std::string& tag : {"W/\"" + std::string(expected) + "\"", "\"" + std::string(expected) + "\", \"x\"",
                                 std::string("\"0\"")}) {
    EXPECT_EQ(Send("GET", "/t/a.css", {{"If-None-Match", tag}})->status, 200u) << tag;
  }
  // A query or a POST never reaches the built-in files.
  EXPECT_EQ(Outcome("GET", "/t/a.css?x=1"), H(kFileBrowseHandler));
  EXPECT_EQ(Outcome("POST", "/t/a.css"), H(kUserHomePostHandler));
  // The built-in stylesheet of the templates is there.
  EXPECT_EQ(Send("GET", "/site.css")->status, 200u);

  // A changed file has another tag; with caching off the tag never matches.
  files.Add("templates/static/t/a.css", css + " ");
  EXPECT_EQ(Send("GET", "/t/a.css", {{"If-None-Match", expected}})->status, 200u);
  SiteFile("server.txt", "https_redir: 0\nno_cache: 1\n");
  Prop(HashName("purge"), Value(int32_t{1}));
  ASSERT_TRUE(Drive([this] { return Prop(front::kNoCache).IsTrue(); }));
  EXPECT_EQ(Send("GET", "/t/a.css", {{"If-None-Match", EntityTagOf(css + " ")}})->status, 200u);
}

TEST_F(UrlRouterTest, DebugModeTracesEachRoutingStageOnce) {
  SetDebugMode(1);
  testing::internal::CaptureStdout();
  Send("GET", "/docs");
  Send("PUT", "/docs");
  Send("GET", "/login");
  const std::string out = testing::internal::GetCapturedStdout();
  SetDebugMode(0);
  auto count = [&out](const std::string& word) {
    size_t n = 0;
    for (size_t at = out.find(word); at != std::string::npos; at = out.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" undetreq 192.0.2.9:5555 GET example.test:8080/"), 2u) << out;
  EXPECT_EQ(count(" trts     192.0.2.9:5555 GET example.test:8080/docs\n"), 1u) << out;
  EXPECT_EQ(count(" rendertt "), 1u) << out;
  EXPECT_EQ(count("undetreq 192.0.2.9:5555 PUT"), 0u) << out;
}

TEST_F(UrlRouterTest, AbortedRequestEndsTheWaitingRouter) {
  // The router waits for the page protection; the request goes away.
  const std::string text = std::string("POST /docs HTTP/1.1\r\nHost: ") + kHost + "\r\n\r\n";
  HttpRequestHead head = ParseHead(text);
  SiteTestConnection* raw = nullptr;
  InterfacePtr<IHTTPRequestSocket> connection = SiteTestConnection::Make(&raw);
  connections.push_back(connection);
  g_lastHandler = MadeHandler();
  front->HandleRequest(std::move(head), connection);
  ASSERT_NE(raw->User(), nullptr);
  raw->User()->OnClosed(neterr::kHttpSessionInterrupted);
  int turns = 0;
  Drive([&turns] { return ++turns > 200; });
  EXPECT_EQ(g_lastHandler.type, 0u) << "no handler is made for an abandoned request";
  EXPECT_EQ(raw->status, 0u);
}

}  // namespace
}  // namespace bh
