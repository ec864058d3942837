// The order flow against a scripted ACME server on loopback (plain HTTP):
// the nonce rules, reply limits, bounded polling, and the http-01 answer.
#include <map>

#include "base/text/NumberText.h"
#include "net/http/HttpServerHandle.h"
#include "services/acme/AcmeRules.h"
#include "tests/services/acme/AcmeFixture.h"
#include "web/site/RecordText.h"

namespace bh::test {
namespace {

class AcmeFlowTest : public AcmeClientFixture {
 public:
  struct Answer {
    uint32_t status = 200;
    std::string body;
    bool nonce = true;
    HttpHeaderMap headers;
  };

  static Answer Reply(uint32_t status, std::string body, HttpHeaderMap headers = {}) {
    Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
  }

  void SetUp() override {
    ListenResult listen = TcpListen(ParseAddress("127.0.0.1", 0));
    ASSERT_TRUE(listen.listener);
    base = "http://" + FormatEndpoint(listen.listener->GetLocalAddress());
    answers["/dir"] = Reply(200, "{\"newNonce\": \"" + base + "/nonce\", \"NEWACCOUNT\": \"" + base +
                                     "/acct\", \"newOrder\": \"" + base + "/order\"}");
    answers["/nonce"] = Reply(204, "");
    answers["/acct"] = Reply(201, "{\"status\": \"valid\"}", {{"Location", base + "/acct/1"}});
    answers["/order"] = Reply(201,
                              "{\"status\": \"pending\", \"finalize\": \"" + base + "/finalize\", " +
                                  "\"authorizations\": [\"" + base + "/authz/1\", \"" + base + "/authz/2\"]}",
                              {{"Location", base + "/order/1"}});
    answers["/authz/1"] = Reply(200, "{\"challenges\": [{\"type\": \"http-01\", \"url\": \"" + base +
                                         "/chall/1\", \"token\": \"AAAA\", \"status\": \"valid\"}]}");
    answers["/finalize"] = Reply(200, "{\"status\": \"processing\"}");
    answers["/order/1"] = Reply(200, "{\"status\": \"processing\"}");
    stop = StartHttpServer(
        listen.listener, AcmeWrapPlain,
        [this](HttpRequestHead head, HttpRespondFunction respond) {
          ++requests[head.path];
          methods[head.path] = head.method;
          auto found = answers.find(head.path);
          if (found == answers.end()) {
            respond(404, {}, "", nullptr, nullptr);
            return;
          }
          HttpHeaderMap headers = found->second.headers;
          if (found->second.nonce) headers["Replay-Nonce"] = "nonce-" + std::to_string(++nonces);
          respond(found->second.status, headers, found->second.body, nullptr, nullptr);
        },
        nullptr, 1 << 16);
  }
  void TearDown() override {
    if (stop) stop();
  }

  std::string ServerUrl() { return "server_url: " + base + "/dir\n"; }
  PropertyMap State(const std::string& host) { return ParseNameValueLines(SiteFile(host, "storage/acme.txt")); }
  std::string LastError(const std::string& host) { return State(host).GetByName("last_error").GetString(); }
  // Runs one site until its first run has stopped on an error.
  std::string FirstError() {
    AddSite("site.test", ServerUrl().c_str());
    Client().Set(Value(acme::kRunning), Value(int32_t{1}));
    EXPECT_TRUE(Drive([&] { return !LastError("site.test").empty(); }, 1200));
    return LastError("site.test");
  }

  std::string base;
  HttpServerStop stop;
  std::map<std::string, Answer> answers;
  std::map<std::string, int> requests;
  std::map<std::string, std::string> methods;
  int nonces = 0;
};

TEST_F(AcmeFlowTest, AStuckOrderEndsAfterBoundedPollingAndTheNextSiteIsServed) {
  AddSite("a.test", ServerUrl().c_str());
  AddSite("b.test", ServerUrl().c_str());
  Client().Set(Value(acme::kRunning), Value(int32_t{1}));
  ASSERT_TRUE(Drive([&] { return !LastError("a.test").empty() && !LastError("b.test").empty(); }, 7200));
  EXPECT_EQ(LastError("b.test"), "order still processing after 100 polls");
  EXPECT_EQ(LastError("a.test"), "order still processing after 100 polls");
  EXPECT_EQ(requests["/order/1"], 2 * 101);
  // The account, the first authorization only, all fetched by POST.
  EXPECT_EQ(requests["/authz/2"], 0);
  EXPECT_EQ(methods["/authz/1"], "POST");
  EXPECT_EQ(methods["/order/1"], "POST");
  EXPECT_EQ(State("a.test").GetByName("account_location").GetString(), base + "/acct/1");
}

struct FailureCase {
  const char* name;
  std::function<void(AcmeFlowTest&)> script;
  const char* error;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class AcmeFlowFailureTest : public AcmeFlowTest, public ::testing::WithParamInterface<FailureCase> {
 public:
  static std::string Authz(AcmeFlowTest& t, const std::string& status) {
    return "{\"challenges\": [{\"type\": \"http-01\", \"url\": \"" + t.base + "/chall/1\", \"token\": \"AAAA\", " +
           "\"status\": \"" + status + "\"}]}";
  }
};

TEST_P(AcmeFlowFailureTest, StopsTheRunWithItsText) {
  GetParam().script(*this);
  EXPECT_EQ(FirstError(), GetParam().error);
  const std::string log = SiteFile("site.test", "logs/acme.txt");
  EXPECT_NE(log.find(std::string("stopped on error: ") + GetParam().error), std::string::npos) << log;
  EXPECT_EQ(State("site.test").GetByName("fail_count").GetString(), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcmeFlowFailureTest,
    ::testing::Values(
        FailureCase{"NoNonceHeader", [](AcmeFlowTest& t) { t.answers["/nonce"].nonce = false; },
                    "unable to get new nonce"},
        FailureCase{"NonceRefused", [](AcmeFlowTest& t) { t.answers["/nonce"].status = 500; },
                    "bad response to newNonce request (500)"},
        FailureCase{"Directory201", [](AcmeFlowTest& t) { t.answers["/dir"].status = 201; },
                    "bad response to dir request (201)"},
        FailureCase{"DirectoryTooBig",
                    [](AcmeFlowTest& t) { t.answers["/dir"].body = "{\"x\": \"" + std::string(70000, 'x') + "\"}"; },
                    "content overflow from dir request"},
        FailureCase{"NonceUrlNotHttp",
                    [](AcmeFlowTest& t) { t.answers["/dir"].body = "{\"newNonce\": \"ftp://x/n\"}"; },
                    "directory has invalid newNonce field"},
        FailureCase{"AccountNotValid",
                    [](AcmeFlowTest& t) { t.answers["/acct"].body = "{\"status\": \"dead\\nbeef\"}"; },
                    "unable to create account (status=dead_beef)"},
        FailureCase{"AccountWithoutLocation", [](AcmeFlowTest& t) { t.answers["/acct"].headers.clear(); },
                    "createAccount reply missing account location"},
        // A request that gets no reply at all is judged by its network
        // error, not by the status of an earlier reply.
        FailureCase{"AccountUnreachable",
                    [](AcmeFlowTest& t) {
                      t.answers["/dir"].body =
                          "{\"newNonce\": \"" + t.base + "/nonce\", \"newAccount\": \"http://127.0.0.1:9/acct\"}";
                    },
                    "bad response to createAccount request (network error: Connection refused (10061))"},
        FailureCase{"AccountNotJson", [](AcmeFlowTest& t) { t.answers["/acct"].body = "{\"status\": "; },
                    "invalid JSON in createAccount reply"},
        FailureCase{"OrderRefused", [](AcmeFlowTest& t) { t.answers["/order"].status = 403; },
                    "bad response to place order request (403)"},
        FailureCase{"ChallengeProcessing",
                    [](AcmeFlowTest& t) { t.answers["/authz/1"].body = AcmeFlowFailureTest::Authz(t, "processing"); },
                    "bad challenge status (processing)"},
        FailureCase{"ChallengeStaysPending",
                    [](AcmeFlowTest& t) {
                      t.answers["/authz/1"].body = AcmeFlowFailureTest::Authz(t, "pending");
                      t.answers["/chall/1"] = AcmeFlowTest::Reply(200, "{\"status\": \"pending\"}");
                    },
                    "challenge still pending after 100 polls"},
        FailureCase{"FinalizeInvalid",
                    [](AcmeFlowTest& t) { t.answers["/finalize"].body = "{\"status\": \"invalid\"}"; },
                    "bad finalize status (invalid)"},
        FailureCase{"CertificateUrlMissing",
                    [](AcmeFlowTest& t) { t.answers["/order/1"].body = "{\"status\": \"valid\"}"; },
                    "invalid certificate download url"},
        FailureCase{"CertificateNotACertificate",
                    [](AcmeFlowTest& t) {
                      t.answers["/order/1"].body = "{\"status\": \"valid\", \"certificate\": \"" + t.base + "/cert\"}";
                      t.answers["/cert"] = AcmeFlowTest::Reply(200, "not a certificate");
                    },
                    "downloaded cert has name mismatch"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(AcmeFlowTest, ChallengeAnswersOnlyAGetForTheCurrentToken) {
  const RsaKeyParts key = RsaGenerateKey();
  Client().Set(Value(acme::kKeys), Value(StringList(key)));
  EXPECT_EQ(client->ChallengeReply("GET", "/.well-known/acme-challenge/AAAA").first, 400u);
  Client().Set(Value(acme::kChHttpToken), Value("AAAA"));
  const std::string expected = KeyAuthorization("AAAA", key);
  struct Case {
    const char* method;
    const char* path;
    uint32_t status;
  } cases[] = {
      {"GET", "/.well-known/acme-challenge/AAAA", 200},   {"get", "/.well-known/acme-challenge/AAAA", 200},
      {"POST", "/.well-known/acme-challenge/AAAA", 400},  {"GETS", "/.well-known/acme-challenge/AAAA", 400},
      {"GET", "/.well-known/acme-challenge", 400},        {"GET", "/.well-known/acme-challenge/AAAB", 400},
      {"GET", "/.well-known/acme-challenge/AAAA/x", 200},
  };
  for (const Case& c : cases) {
    const auto [status, body] = client->ChallengeReply(c.method, c.path);
    EXPECT_EQ(status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(body, status == 200 ? expected : "400 bad request\r\n") << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace bh::test
