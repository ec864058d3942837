// The site front over fixture folders: set-up, the reload chain with its
// overlays and rule files, the request entry and the access log.
#include <sys/time.h>

#include <gtest/gtest.h>

#include "core/object/IChildIndex.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/ObjectQueries.h"
#include "tests/web/front/SiteFrontFixture.h"
#include "web/front/CertificateHolder.h"
#include "net/tls/TlsContext.h"
#include "base/time/DateFormat.h"
#include "web/front/IPageHandler.h"

namespace bh {
namespace {

using namespace front;
using test::Map;
using test::SiteFrontTest;
using test::SiteTestConnection;

TEST_F(SiteFrontTest, SetUpMakesTheChildStoresAndKeys) {
  MakeSite();
  EXPECT_FALSE(front->IsReady());
  EXPECT_TRUE(front->SslRedirect());
  const std::string key = Prop(kRlKey).GetString();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(Prop(kRlKeyB).GetString().size(), 32u);
  EXPECT_NE(key, Prop(kRlKeyB).GetString()) << "two rotations ran";
  EXPECT_EQ(Prop(kRlKey2).GetString().size(), 32u);

  auto* children = CastTo<IChildList>(site.Get());
  ASSERT_EQ(children->Count(), 4);
  IObj* sessions = FindChildByValue(children, Value(kTypeSessions), Value(HashName("name")));
  ASSERT_TRUE(sessions);
  EXPECT_TRUE(CastTo<IPageHandler>(sessions));
  for (uint32_t type : {kTypeUsers, kTypeFeeds, kTypeChats}) {
    EXPECT_TRUE(FindChildByValue(children, Value(type), Value(HashName("name")))) << type;
  }
  EXPECT_NE(std::find(app->lines.begin(), app->lines.end(), "1 Created site example.test"), app->lines.end());

  // The child index answers "name" only; "type" falls back to a scan.
  auto* index = CastTo<IChildIndex>(site.Get());
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->HasIndex(HashName("name")));
  EXPECT_FALSE(index->HasIndex(kType));
  EXPECT_TRUE(index->FindIndexed(Value(kTypeSessions), kType).empty());
  InterfacePtr<IObj> twin = ContainerObject::Create(
      MakePropertyMap(Value(HashName("name")), Value(kTypeFeeds)), ConstructionStack{site});
  EXPECT_EQ(index->FindIndexed(Value(kTypeFeeds), HashName("name")).size(), 2u);

  // The certificate holder is shared: whoever holds "https_cert" keeps it.
  const Value cert = Prop(kHttpsCert);
  ASSERT_EQ(cert.Type(), ValueType::Object);
  auto* holder = static_cast<CertificateHolderObject*>(cert.AsObj()->Cast(CertificateHolderObject::kId));
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->holder, front->Certificate());
}

TEST_F(SiteFrontTest, ReloadOverlaysTheServiceSettings) {
  ServiceSetting(kLayoutSettings, Value(Map({{"a", "1"}, {"b", "2"}})));
  ServiceSetting(kServerSettings, Value(Map({{"x", "1"}, {"no_cache", "1"}})));
  ServiceSetting(kUrlWhitelist, Value(StringList{"service.test"}));
  SiteFile("layout.txt", "b: 3\r\nc : 4\n");
  SiteFile("server.txt", "use_x_forwarded_for: 1\nno_cache: 2\nhttps_redir: 0\n");
  SiteFile("stats.txt", "gather_prefix: /stats/img\n\nbody line\n");
  SiteFile("protection.txt", "[members]\nview: user\nmode: strict\n");
  SiteFile("protection_user_dir.txt", "[members]\nedit: owner\n[home]\nview: owner\n");
  SiteFile("url_whitelist.txt", "w1\n\nw2\n");
  SiteFile("forward.txt", "/app\nhttp://127.0.0.1:9/\nmembers\n\n/one-line\n");
  SiteFile("redirects.txt", "old = /new/+\n");
  StartSite();

  EXPECT_EQ(Prop(kLayoutSettings).GetMap(), Map({{"a", "1"}, {"b", "3"}, {"c", "4"}}));
  EXPECT_EQ(Prop(kServerSettings).GetMap(),
            Map({{"x", "1"}, {"no_cache", "2"}, {"use_x_forwarded_for", "1"}, {"https_redir", "0"}}));
  EXPECT_EQ(Prop(kNoCache), Value(int32_t{1}));
  EXPECT_TRUE(front->TrustsForwardedFor());
  EXPECT_FALSE(front->SslRedirect());
  EXPECT_EQ(Prop(kStatsSettings).GetMap(), Map({{"gather_prefix", "/stats/img"}, {"content", "body line"}}));
  EXPECT_EQ(Prop(kProtectionSettings).GetMap().GetByName("[members]"), Value(""));
  EXPECT_EQ(Prop(kUrlWhitelist), Value(StringList{"service.test", "w1", "", "w2", ""}));
  EXPECT_EQ(Prop(kContentBlacklist), Value(StringList{}));

  const PropertyMap protection = Prop(kProtection).GetMap();
  EXPECT_EQ(protection.GetByName("members").GetMap().GetByName("mode"), Value("strict"));
  const PropertyMap userDir = Prop(kProtectionUserDir).GetMap();
  EXPECT_EQ(userDir.GetByName("members").GetMap().GetByName("mode"), Value("strict")) << "inherits protection";
  EXPECT_EQ(userDir.GetByName("members").GetMap().GetByName("edit"), Value("owner"));
  EXPECT_EQ(userDir.GetByName("home").GetMap().GetByName("view"), Value("owner"));
  const PropertyMap otherUserDir = Prop(kProtectionOtherUserDir).GetMap();
  EXPECT_EQ(otherUserDir.GetByName("members"), protection.GetByName("members"));

  const PropertyMap proxies = Prop(kProxies).GetMap();
  EXPECT_EQ(proxies.size(), 1u);
  EXPECT_EQ(proxies.GetByName("/app").GetMap().GetByName("protection"), Value("members"));
  EXPECT_FALSE(front->RedirectMap().empty());
  EXPECT_GE(front->ReloadCountdown(), 300u);
  EXPECT_LE(front->ReloadCountdown(), 329u);
  EXPECT_FALSE(front->IsLoading());
}

// The program's own rule sets lie under a site's: a fresh site knows every
// protection of the standard tree, and a site's line replaces a built-in one.
TEST_F(SiteFrontTest, BuiltInProtectionsLieUnderTheSitesOwn) {
  SiteFile("protection.txt", "[wiki]\nedit: 40\n");
  StartSite();
  const PropertyMap protection = Prop(kProtection).GetMap();
  for (const char* name : {"open_new_moderated", "public", "wiki", "forum", "chat", "readonly", "userhome", "private",
                           "owner"}) {
    const PropertyMap& section = protection.GetByName(name).GetMap();
    EXPECT_FALSE(section.GetByName("desc").GetString().empty()) << name;
    EXPECT_NE(section.GetByName("protection_change_to").GetString(), "") << name;
  }
  const PropertyMap& fallback = protection.GetByName("open_new_moderated").GetMap();
  EXPECT_EQ(fallback.GetByName("admin"), Value("90"));
  EXPECT_EQ(fallback.GetByName("view"), Value("10"));
  EXPECT_EQ(protection.GetByName("wiki").GetMap().GetByName("edit"), Value("40"));
  EXPECT_EQ(protection.GetByName("wiki").GetMap().GetByName("create"), Value("30"));
  // Another member's home is closed to new pages; one's own is not.
  EXPECT_EQ(Prop(kProtectionUserDir).GetMap().GetByName("open_new_moderated").GetMap().GetByName("create"), Value("30"));
  EXPECT_EQ(Prop(kProtectionOtherUserDir).GetMap().GetByName("open_new_moderated").GetMap().GetByName("create"),
            Value("90"));
  EXPECT_EQ(Prop(kProtectionOtherUserDir).GetMap().GetByName("private"), protection.GetByName("private"));
}

TEST_F(SiteFrontTest, MissingFilesGiveTheServiceValues) {
  ServiceSetting(kLayoutSettings, Value(Map({{"a", "1"}})));
  StartSite();
  EXPECT_EQ(Prop(kLayoutSettings).GetMap(), Map({{"a", "1"}}));
  EXPECT_TRUE(Prop(kNoCache).IsEmpty());
  EXPECT_FALSE(front->TrustsForwardedFor());
  EXPECT_TRUE(Prop(kProxies).GetMap().empty());
  EXPECT_FALSE(front->SslRedirect()) << "\"auto\" without a certificate";
}

TEST_F(SiteFrontTest, CustomSnippetsLayerOverTheService) {
  ServiceSetting(kCustomHtml, Value(Map({{"footer", "service footer"}, {"header", "service header"}})));
  ServiceSetting(kCustomCss, Value("body{}"));
  folder.MakeFolder(std::string(kHost) + "/0_site/custom");
  folder.Write(std::string(kHost) + "/0_site/custom/header.txt", "site header");
  folder.Write(std::string(kHost) + "/0_site/custom/Side.TXT", "side\r\n");
  folder.Write(std::string(kHost) + "/0_site/custom/notes.md", "ignored");
  folder.Write(std::string(kHost) + "/0_site/custom/inline.css", "p{}");
  StartSite();
  EXPECT_EQ(Prop(kCustomHtml).GetMap(),
            Map({{"footer", "service footer"}, {"header", "site header"}, {"Side", "side\r\n"}}));
  EXPECT_EQ(Prop(kCustomCss), Value("body{}\np{}"));
  EXPECT_EQ(Prop(kTemplates).Type(), ValueType::Map);
}

TEST_F(SiteFrontTest, NoCustomFolderKeepsTheServiceSnippets) {
  ServiceSetting(kCustomHtml, Value(Map({{"footer", "f"}})));
  StartSite();
  EXPECT_EQ(Prop(kCustomHtml).GetMap(), Map({{"footer", "f"}}));
  EXPECT_EQ(Prop(kCustomCss), Value("\n"));
}

TEST_F(SiteFrontTest, RedirectsFileWithAnErrorIsLoggedAndIgnored) {
  SiteFile("redirects.txt", "good = /x\nbad = { a = b\n  } }\n");
  SiteFile("forward.txt", "/p\nhttp://127.0.0.1:9/\n");
  StartSite();
  EXPECT_TRUE(front->RedirectMap().empty());
  EXPECT_EQ(Prop(kProxies).GetMap().size(), 1u) << "the chain goes on after the error";
  const std::string expected = "1 Error parsing redirects file at line 3 col 4 > " +
                               folder.Text(std::string(kHost) + "/0_site/settings/redirects.txt");
  EXPECT_NE(std::find(app->lines.begin(), app->lines.end(), expected), app->lines.end())
      << ::testing::PrintToString(app->lines);
}

TEST_F(SiteFrontTest, CertificateFilesMakeTheContext) {
  std::string pem;
  std::string key;
  ASSERT_TRUE(test::SelfSignedPem(kHost, pem, key));
  const std::string https = std::string(kHost) + "/0_site/https/";
  folder.Write(https + "public.pem", pem);
  folder.Write(https + "private.pem", key);
  StartSite();
  EXPECT_TRUE(front->SslRedirect()) << "\"auto\" with a certificate";
  const TlsContextRef first = front->Certificate()->context;
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->HasCertificateAndKey());
  EXPECT_EQ(Prop(kCurrentCertPem), Value(pem));
  const auto loaded = std::find_if(app->lines.begin(), app->lines.end(), [](const std::string& line) {
    return line.rfind("1 Loaded SSL cert for site example.test issued by ", 0) == 0;
  });
  EXPECT_NE(loaded, app->lines.end()) << ::testing::PrintToString(app->lines);
  for (const std::string& line : app->lines) EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;

  auto reload = [this] {
    CastTo<IMsg>(site.Get())->Handle(Value(kMsgReload), Value());
    ASSERT_TRUE(Drive([this] { return front->IsLoading(); }));
    ASSERT_TRUE(Drive([this] { return !front->IsLoading(); }));
  };
  reload();
  EXPECT_EQ(front->Certificate()->context, first) << "unchanged files keep the context";

  std::remove(folder.Text(https + "private.pem").c_str());
  reload();
  EXPECT_FALSE(front->Certificate()->context);
  EXPECT_TRUE(Prop(kCurrentCertPem).IsEmpty());
  EXPECT_TRUE(Prop(kCurrentCertKey).IsEmpty());
  EXPECT_NE(std::find(app->lines.begin(), app->lines.end(), "1 Unloaded SSL cert for site example.test"),
            app->lines.end());

  folder.Write(https + "private.pem", key);
  reload();
  ASSERT_TRUE(front->Certificate()->context);
  EXPECT_NE(front->Certificate()->context, first);
}

TEST(CertificateBlocksTest, Blocks) {
  const std::string a = "-----BEGIN CERTIFICATE-----\nAAA\n-----END CERTIFICATE-----";
  const std::string b = "-----BEGIN CERTIFICATE-----\nBBB\n-----END CERTIFICATE-----";
  EXPECT_EQ(SplitCertificateBlocks("# comment\n" + a + "\r\n" + b + "\n"),
            (std::vector<std::string>{a + "\r\n", b + "\n"}));
  EXPECT_EQ(SplitCertificateBlocks(a + "\n" + b), (std::vector<std::string>{a + "\n"}));
  EXPECT_TRUE(SplitCertificateBlocks(a).empty());
  EXPECT_EQ(SplitCertificateBlocks(a + "\r-----BEGIN PRIVATE KEY-----\n-----BEGIN CERTIFICATE-----\nno end"),
            (std::vector<std::string>{a + "\r"}));
  EXPECT_TRUE(SplitCertificateBlocks("").empty());
}

TEST_F(SiteFrontTest, RequestsBeforeTheFirstReloadGet500AndAreLogged) {
  SiteFile("server.txt", "log: common\n");
  MakeSite();
  // The settings apply once read; until then the log is configured by
  // hand as the reload would.
  Prop(kServerSettings, Value(Map({{"log", "common"}})));
  ASSERT_EQ(front->AccessLog().mode, kAccessLogCommon);
  SiteTestConnection* c = Request("/page");
  ASSERT_TRUE(c->closeHandler == nullptr);
  EXPECT_EQ(c->Joined(), "reply:500 v0 len18 body=500 server error\r\n end finish");
  EXPECT_EQ(front->PendingAccessLog().find("192.0.2.9 - - ["), 0u);
  EXPECT_NE(front->PendingAccessLog().find("] \"GET /page HTTP/1.1\" 500 18\n"), std::string::npos)
      << front->PendingAccessLog();
}

TEST_F(SiteFrontTest, ForwardedForIsTrustedOnlyWhenTheSiteSaysSo) {
  for (const char* setting : {"1", "yes", "0"}) {
    SiteFile("server.txt", std::string("https_redir: 0\nlog: combined\nuse_x_forwarded_for: ") + setting + "\n");
    if (site) {
      DestroyObject(site.Get());
      site = nullptr;
    }
    StartSite();
    const bool trusted = std::string(setting) == "1";
    const struct {
      const char* header;
      const char* client;  // as logged
    } table[] = {
        {"10.0.0.1", trusted ? "10.0.0.1" : "192.0.2.9"},
        {"203.0.113.5, 10.0.0.7", trusted ? "10.0.0.7" : "192.0.2.9"},
        {"10.0.0.1, not-an-address", "192.0.2.9"},
    };
    for (const auto& row : table) {
      SiteTestConnection* c = Request("/x", {{"X-Forwarded-For", row.header}});
      EXPECT_EQ(c->forwardedCalls, 1) << "every request sets or clears the address";
      EXPECT_EQ(front->PendingAccessLog().substr(front->PendingAccessLog().rfind('\n', front->PendingAccessLog().size() - 2) + 1).find(row.client), 0u)
          << setting << " " << row.header;
    }
  }
}

TEST_F(SiteFrontTest, HttpsRedirect) {
  SiteFile("server.txt", "https_redir: 1\n");
  StartSite();
  const struct {
    Value port;
    const char* target;
    bool tls;
    const char* result;
  } table[] = {
      {Value(443u), "/a?b=1", false, "reply:302 v0 len11 body=302 found\r\n end finish"},
      {Value(8443u), "/a?b=1", false, "reply:302 v0 len11 body=302 found\r\n end finish"},
      {Value(), "/a", false, "reply:500 v0 len18 body=500 server error\r\n end finish"},
      {Value("443"), "/a", false, "reply:500 v0 len18 body=500 server error\r\n end finish"},
      {Value(443u), "/.WELL-KNOWN/ACME-CHALLENGE/token", false, "404"},
      {Value(443u), "/a", true, "404"},
  };
  for (const auto& row : table) {
    Prop(kHttpsPort, row.port);
    SiteTestConnection* c = Request(row.target, {}, row.tls);
    if (std::string(row.result) == "404") {
      EXPECT_TRUE(c->status != 0 && c->status != 302) << row.target << " goes on to the session store";
    } else {
      EXPECT_EQ(c->Joined(), row.result) << row.target;
    }
  }
  Prop(kHttpsPort, Value(443u));
  EXPECT_EQ(Request("/a?b=1")->lastHead.headers.at("Location"), "https://example.test/a?b=1");
  Prop(kHttpsPort, Value(8443u));
  EXPECT_EQ(Request("/a?b=1")->lastHead.headers.at("Location"), "https://example.test:8443/a?b=1");
  // An IPv6 literal keeps its brackets and loses only its port.
  HttpRequestHead literal = ParseHead("GET /a HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n");
  SiteTestConnection* raw = nullptr;
  InterfacePtr<IHTTPRequestSocket> connection = SiteTestConnection::Make(&raw);
  connections.push_back(connection);
  front->HandleRequest(std::move(literal), connection);
  EXPECT_EQ(raw->lastHead.headers.at("Location"), "https://[::1]:8443/a");
}

TEST_F(SiteFrontTest, RedirectRulesAnswerBeforeTheSessions) {
  SiteFile("server.txt", "https_redir: 0\n");
  SiteFile("redirects.txt", "old = /new/+\ngone = 404\n\".well-known\" = /nowhere\n");
  StartSite();
  SiteTestConnection* moved = Request("/old/a%0D%0Ab?q");
  EXPECT_EQ(moved->status, 302u);
  EXPECT_EQ(moved->lastHead.headers.at("Location"), "/new/a%0D%0Ab");
  EXPECT_EQ(Request("/gone")->status, 404u);
  SiteTestConnection* acme = Request("/.well-known/acme-challenge/t");
  EXPECT_EQ(acme->status, 404u) << "ACME challenges are never redirected";
  EXPECT_EQ(acme->lastHead.headers.count("Location"), 0u);
  EXPECT_EQ(Request("/other")->status, 404u) << "a missing page gets the site's not-found page";
}

TEST_F(SiteFrontTest, AccessLogLinesAreWrittenByTheFlush) {
  SiteFile("server.txt", "https_redir: 0\nlog: CoMbInEd\n");
  StartSite();
  EXPECT_EQ(front->AccessLog().mode, kAccessLogCombined);
  const SiteTestConnection* page =
      Request("/page?frkey=secret&x=1", {{"Referer", "http://r.test/\"q\""}, {"User-Agent", "agent/1"}});
  Request("/tab%09\"here\"", {});
  ASSERT_TRUE(Drive([this] { return front->PendingAccessLog().empty(); }));
  const std::string log = folder.Read(std::string(kHost) + "/0_site/logs/http.txt");
  EXPECT_NE(log.find("\"GET /page?frkey=-&x=1 HTTP/1.1\" 404 " + std::to_string(page->bytes) +
                     " \"http://r.test/\"q\"\" \"agent/1\"\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << "secrets stay out of the log";
  EXPECT_NE(log.find("\"GET /tab%09_here_ HTTP/1.1\" 400 17 \"-\" \"-\"\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);

  // Stopping the site writes what is pending at once, in the common format.
  Prop(kServerSettings, Value(Map({{"log", "common"}})));
  const SiteTestConnection* last = Request("/last");
  Prop(kRunning, Value());
  const std::string after = folder.Read(std::string(kHost) + "/0_site/logs/http.txt");
  EXPECT_NE(after.find("\"GET /last HTTP/1.1\" 404 " + std::to_string(last->bytes) + "\n"), std::string::npos)
      << after;
}

TEST_F(SiteFrontTest, SessionSweepFigures) {
  const struct {
    Value ttl;
    uint32_t base;
  } table[] = {
      {Value(), 300}, {Value(""), 300}, {Value("3600"), 150}, {Value(100u), 150},
      {Value(5000u), 300}, {Value(int64_t{450}), 225}, {Value(2.0), 150},
  };
  for (const auto& row : table) EXPECT_EQ(SessionSweepBaseSeconds(row.ttl), row.base);
  EXPECT_EQ(SessionLifetimeSeconds(PropertyMap()), 86400u);
  EXPECT_EQ(SessionLifetimeSeconds(Map({{"session_ttl", "10"}})), 300u);
  EXPECT_EQ(SessionLifetimeSeconds(Map({{"session_ttl", "999999999"}})), 315360000u);
  EXPECT_EQ(SessionLifetimeSeconds(Map({{"session_ttl", "1h"}})), 300u);
}

TEST_F(SiteFrontTest, SessionSweepRemovesExpiredFiles) {
  StartSite();
  const std::string sessions = std::string(kHost) + "/0_site/sessions";
  folder.MakeFolder(sessions);
  const int64_t now = static_cast<int64_t>(UnixTimeNow());
  const struct {
    const char* name;
    int64_t age;
    bool kept;
  } table[] = {{"old.txt", 86400, false}, {"fresh.txt", 86340, true}, {"future.txt", -100, false}};
  for (const auto& row : table) {
    const std::string path = folder.Text(sessions + "/" + row.name);
    folder.Write(sessions + "/" + row.name, "x");
    const struct timeval times[2] = {{now - row.age, 0}, {now - row.age, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  }
  front->SweepSessions();
  ASSERT_TRUE(Drive([&] { return !folder.Exists(sessions + "/old.txt") && !folder.Exists(sessions + "/future.txt"); }));
  EXPECT_TRUE(folder.Exists(sessions + "/fresh.txt"));
}

TEST_F(SiteFrontTest, GatherImageAndAdvancedStatistics) {
  SiteFile("server.txt", "https_redir: 1\nadv_stats: 1\n");
  SiteFile("stats.txt", "gather_prefix: /stats/img\n\nshop\nalice\n");
  folder.MakeFolder(std::string(kHost) + "/0_site/stats_gather_images");
  folder.Write(std::string(kHost) + "/0_site/stats_gather_images/default.png", "PNGDATA");
  StartSite();
  SiteTestConnection* image = Request("/stats/img?page=shop/item");
  EXPECT_EQ(image->status, 200u);
  EXPECT_EQ(image->lastHead.headers.at("Content-Type"), "image/png");
  EXPECT_EQ(image->lastHead.headers.at("Expires"), "Tue, 03 Jul 2001 06:00:00 GMT");
  EXPECT_NE(image->Joined().find("body=PNGDATA"), std::string::npos);
  EXPECT_EQ(Request("/Stats/img")->status, 500u) << "case matters; no https_port for the redirect";
  const auto& buckets = front->Statistics().Buckets();
  EXPECT_EQ(buckets.at("shop").newPaths, std::vector<std::string>{"/item"});
  // The site's own bucket counts a request that is then redirected.
  EXPECT_EQ(buckets.at("example.test").newPaths, std::vector<std::string>{"/stats/img"}) << "keys are lower-cased";

  auto* msg = CastTo<IMsg>(site.Get());
  EXPECT_EQ(msg->Handle(Value(kMsgPrefixForViewer), Value(ValueList{Value("shop/x"), Value("bob")})), Value(""));
  EXPECT_EQ(msg->Handle(Value(kMsgPrefixForPath), Value(ValueList{Value("shop/x"), Value("bob")})), Value("shop"));
  EXPECT_EQ(msg->Handle(Value(kMsgPrefixesOfUser), Value("alice")), Value(StringList{"shop"}));
  EXPECT_TRUE(msg->Handle(Value(kMsgPrefixesOfUser), Value("bob")).IsEmpty());
  EXPECT_EQ(msg->Handle(Value(kMsgAllPrefixes), Value()), Value(StringList{"example.test", "shop"}));

  // The flush walk writes each bucket's events to the day's files.
  const std::string logs = std::string(kHost) + "/0_site/stats_logs/";
  const std::string day = FormatUtcDate(UnixTimeNow());
  ASSERT_TRUE(Drive([&] { return folder.Read(logs + "shop_" + day + "_paths.dat") == "/item\n"; }));
  EXPECT_EQ(folder.Read(logs + "shop_" + day + "_events4.dat").size(), 16u);
  EXPECT_TRUE(folder.Exists(logs + "shop_" + day + "_events6.dat"));
  EXPECT_EQ(folder.Read(logs + "shop_" + day + "_events6.dat").size(), 0u);
  EXPECT_EQ(folder.Read(logs + "shop_" + day + "_paths.dat"), "/item\n");
  EXPECT_TRUE(front->Statistics().Buckets().at("shop").Empty());
}

TEST_F(SiteFrontTest, Messages) {
  MakeSite();
  auto* msg = CastTo<IMsg>(site.Get());
  const struct {
    uint32_t message;
    Value argument;
    const char* answer;
  } table[] = {
      {kMsgLevelId, Value(0u), "disabled"},      {kMsgLevelId, Value(10u), "silent"},
      {kMsgLevelId, Value(15u), "guest"},        {kMsgLevelId, Value(90u), "admin"},
      {kMsgLevelId, Value(91u), "owner"},        {kMsgLevelId, Value(int32_t{-5}), "owner"},
      {kMsgLevelId, Value("20"), "disabled"},    {kMsgLevelName, Value(25u), "newuser+5"},
      {kMsgLevelName, Value(30u), "newuser"},    {kMsgLevelName, Value(100u), "owner"},
      {kMsgLevelName, Value(101u), "owner+1"},   {kMsgLevelName, Value(int32_t{-5}), "owner+1"},
      {kMsgLevelName, Value(uint64_t{95}), "owner+5"},
  };
  for (const auto& row : table) EXPECT_EQ(msg->Handle(Value(row.message), row.argument), Value(row.answer)) << row.answer;
  const ValueList levels = msg->Handle(Value(kMsgEnumLevels), Value()).GetList();
  ASSERT_EQ(levels.size(), 11u);
  EXPECT_EQ(levels.front().GetMap().GetById(HashName("name")), Value("disabled"));
  EXPECT_EQ(levels.back().GetMap().GetById(HashName("level")), Value(int32_t{100}));
  EXPECT_EQ(msg->Handle(Value(kMsgReload), Value()), Value(int32_t{1}));
  EXPECT_EQ(front->ReloadCountdown(), 1u);
  EXPECT_TRUE(msg->Handle(Value(HashName("unknown")), Value()).IsAbsent());
}

TEST_F(SiteFrontTest, ReloadMessageStartsAnotherReload) {
  SiteFile("layout.txt", "v: 1\n");
  StartSite();
  SiteFile("layout.txt", "v: 2\n");
  CastTo<IMsg>(site.Get())->Handle(Value(kMsgReload), Value());
  ASSERT_TRUE(Drive([this] { return Prop(kLayoutSettings).GetMap().GetByName("v") == Value("2"); }));
  EXPECT_TRUE(front->IsReady());
}

TEST_F(SiteFrontTest, ReloadTickCountsDownOncePerSecondThenReloads) {
  SiteFile("layout.txt", "v: 1\n");
  StartSite();
  const uint32_t drawn = front->ReloadCountdown();
  EXPECT_GE(drawn, 300u);
  EXPECT_LE(drawn, 329u);
  const int64_t start = MonotonicMilliseconds();
  ASSERT_TRUE(Drive([&] { return front->ReloadCountdown() == drawn - 5; }));
  // The loop is driven in 100 ms clock steps, so a tick is seen up to one
  // step late.
  constexpr int64_t kStep = 100;
  const int64_t elapsed = MonotonicMilliseconds() - start;
  EXPECT_GT(elapsed, 5000 - kStep);
  EXPECT_LE(elapsed, 5000 + kStep);

  // A purge shortens the wait to a few seconds; the tick that finds the
  // countdown at 0 starts the reload, and the finished reload draws anew.
  SiteFile("layout.txt", "v: 2\n");
  Prop(kPurge, Value(int32_t{1}));
  const uint32_t soon = front->ReloadCountdown();
  EXPECT_GE(soon, 2u);
  EXPECT_LE(soon, 9u);
  const int64_t purged = MonotonicMilliseconds();
  ASSERT_TRUE(Drive([&] { return front->IsLoading(); }, 20));
  const int64_t waited = MonotonicMilliseconds() - purged;
  EXPECT_GT(waited, int64_t{soon} * 1000 - kStep);
  EXPECT_LE(waited, int64_t{soon + 1} * 1000 + kStep);
  EXPECT_EQ(front->ReloadCountdown(), 0u) << "stays 0 while the reload runs";
  ASSERT_TRUE(Drive([this] { return !front->IsLoading(); }));
  EXPECT_EQ(Prop(kLayoutSettings).GetMap().GetByName("v"), Value("2"));
  EXPECT_GE(front->ReloadCountdown(), 300u);
  EXPECT_LE(front->ReloadCountdown(), 329u);

  // A countdown still running when a reload finishes keeps its value.
  CastTo<IMsg>(site.Get())->Handle(Value(kMsgReload), Value());
  ASSERT_TRUE(Drive([&] { return front->IsLoading(); }, 5));
  CastTo<IMsg>(site.Get())->Handle(Value(kMsgReload), Value());
  ASSERT_TRUE(Drive([this] { return !front->IsLoading(); }));
  EXPECT_EQ(front->ReloadCountdown(), 1u);
}

}  // namespace
}  // namespace bh
