// The client's cycle over the site folders on the real loop with a manual
// clock: which folders are hosts, the settings, the start delay, the stored
// state after failures and the back-off before the next attempt.
#include "tests/services/acme/AcmeFixture.h"

#include "base/text/NumberText.h"
#include "web/site/RecordText.h"

namespace bh::test {
namespace {

class AcmeScheduleTest : public AcmeClientFixture {
 protected:
  PropertyMap State(const std::string& host) { return ParseNameValueLines(SiteFile(host, "storage/acme.txt")); }
  uint32_t FailCount(const std::string& host) { return ParseUInt(State(host).GetByName("fail_count").GetString()); }
};

TEST_F(AcmeScheduleTest, OnlySiteFoldersWithHostNamesAreExamined) {
  const char* const names[] = {"0_other", "127.0.0.1", "127.0.0.1:8080", "[::1]:8443", "hidden.ONION", "site.test"};
  for (const char* name : names) AddSite(name, "server_url: not a url\n");
  // A folder without a site object is no host either.
  MakeDirs(config + "/nosite.test/0_site/settings");
  WriteText(config + "/nosite.test/0_site/settings/acme.txt", "server_url: not a url\n");
  Client().Set(Value(acme::kRunning), Value(int32_t{1}));
  ASSERT_TRUE(Drive([&] { return FileExists(config + "/site.test/0_site/storage/acme.txt"); }, 600));
  EXPECT_EQ(State("site.test").GetByName("last_error").GetString(), "invalid ACME server url");
  EXPECT_EQ(FailCount("site.test"), 1u);
  for (const char* name : {"0_other", "127.0.0.1", "127.0.0.1:8080", "[::1]:8443", "hidden.ONION", "nosite.test"}) {
    EXPECT_FALSE(FileExists(config + "/" + name + "/0_site/storage/acme.txt")) << name;
  }
  // The status map of the site follows the state file.
  EXPECT_EQ(Site(5).Get(Value(acme::kAcmeStatus)).GetMap().GetByName("last_error").GetString(),
            "invalid ACME server url");
}

TEST_F(AcmeScheduleTest, ASiteWithoutServerUrlLosesItsStoredState) {
  AcmeTestSite* site = AddSite("plain.test", "contact_email: me@plain.test\n");
  MakeDirs(config + "/plain.test/0_site/storage");
  WriteText(config + "/plain.test/0_site/storage/acme.txt", "fail_count:3\n");
  PropertyMap status;
  status.Set(Value("fail_count"), Value("3"));
  site->Set(Value(acme::kAcmeStatus), Value(status));
  Client().Set(Value(acme::kRunning), Value(int32_t{1}));
  ASSERT_TRUE(Drive([&] { return !FileExists(config + "/plain.test/0_site/storage/acme.txt"); }, 600));
  EXPECT_TRUE(site->Get(Value(acme::kAcmeStatus)).IsEmpty());
}

TEST_F(AcmeScheduleTest, AFailedRunIsRecordedAndRetriedAfterItsBackoff) {
  // A server that refuses connections: the directory download fails.
  const PackedAddress closed = ParseAddress("127.0.0.1", 9);
  AddSite("site.test", ("server_url: http://" + FormatEndpoint(closed) + "/dir\n").c_str());
  MakeDirs(config + "/site.test/0_site/storage");
  MakeDirs(config + "/0_settings");
  WriteText(config + "/0_settings/acme.txt", "contact_email: admin@site.test\n");
  const uint64_t created = Client().Get(Value(acme::kCreateTime)).ToUInt64Or(0);
  Client().Set(Value(acme::kRunning), Value(int32_t{1}));

  ASSERT_TRUE(Drive([&] { return FailCount("site.test") == 1; }, 900));
  const PropertyMap first = State("site.test");
  // No run starts in the first 84 seconds after the client was set up.
  const uint64_t firstAttempt = ParseUInt64(first.GetByName("last_attempt").GetString());
  EXPECT_GT(firstAttempt, created + 84);
  EXPECT_EQ(first.GetByName("last_error").GetString().rfind("could not download directory: ", 0), 0u)
      << first.GetByName("last_error").GetString();
  EXPECT_EQ(first.GetByName("last_update_url").GetString(), "http://" + FormatEndpoint(closed) + "/dir");
  const std::string log = SiteFile("site.test", "logs/acme.txt");
  EXPECT_NE(log.find("No cert found for site.test, starting update"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped on error: could not download directory: "), std::string::npos) << log;
  // The file holds the account key once there is one: only its owner may
  // read it.
  EXPECT_EQ(FileMode(config + "/site.test/0_site/storage/acme.txt"), 0600u);

  // The second attempt waits for the back-off of 120 seconds.
  ASSERT_TRUE(Drive([&] { return FailCount("site.test") == 2; }, 900));
  const uint64_t secondAttempt = ParseUInt64(State("site.test").GetByName("last_attempt").GetString());
  EXPECT_GE(secondAttempt, firstAttempt + 120);
  // The application log hears of the first run and of its error, and of
  // the same error again not at all.
  const std::string url = "http://" + FormatEndpoint(closed) + "/dir";
  ASSERT_EQ(appLog->size(), 2u);
  EXPECT_EQ((*appLog)[0], "1 ACME updating host site.test from " + url);
  EXPECT_EQ((*appLog)[1], "1 ACME update for host site.test failed with error " +
                              first.GetByName("last_error").GetString() + " at " + url);
  // A restart forgets the error and skips the back-off once, counting the
  // failures from zero again.
  Client().Set(Value(acme::kRunning), Value());
  Client().Set(Value(acme::kRunning), Value(int32_t{1}));
  const auto lastAttempt = [&] { return ParseUInt64(State("site.test").GetByName("last_attempt").GetString()); };
  ASSERT_TRUE(Drive([&] { return lastAttempt() > secondAttempt && FailCount("site.test") == 1; }, 900));
  EXPECT_LT(lastAttempt(), secondAttempt + 120);
  EXPECT_EQ(appLog->size(), 4u);
}

// A certificate issued less than 10 minutes ago holds its host back even
// when there is no certificate file; one issued less than 12 hours ago holds
// back the examination of the certificate it has. A start skips both rules
// for the first host it checks, so the held hosts join once a first run is
// over, and are judged over one whole cycle after that.
TEST_F(AcmeScheduleTest, RecentIssuesHoldTheirHostsBack) {
  const PackedAddress closed = ParseAddress("127.0.0.1", 9);
  const std::string url = "http://" + FormatEndpoint(closed) + "/dir";
  const std::string settings = "server_url: " + url + "\n";
  AddSite("site.test", settings.c_str());
  MakeDirs(config + "/site.test/0_site/storage");
  Client().Set(Value(acme::kRunning), Value(int32_t{1}));
  ASSERT_TRUE(Drive([&] { return FailCount("site.test") == 1; }, 900));

  const int64_t now = static_cast<int64_t>(UnixTimeNow());
  const struct {
    const char* host;
    int64_t issuedAgo;
    bool certificate;  // a public.pem that is not a certificate: renewed once examined
    bool held;
  } cases[] = {
      {"minutes.test", 60, false, true},
      {"hour.test", 3600, false, false},
      {"hours.test", 11 * 3600, true, true},
      {"day.test", 13 * 3600, true, false},
      {"future.test", -3600, true, false},  // the clock was set back
  };
  for (const auto& c : cases) {
    AddSite(c.host, settings.c_str());
    MakeDirs(config + "/" + c.host + "/0_site/storage");
    WriteText(config + "/" + c.host + "/0_site/storage/acme.txt",
              "last_issue:" + std::to_string(now - c.issuedAgo) + "\nlast_update_url:" + url + "\n");
    if (c.certificate) {
      MakeDirs(config + "/" + c.host + "/0_site/https");
      WriteText(config + "/" + c.host + "/0_site/https/public.pem", "not a certificate\n");
    }
  }
  ASSERT_TRUE(Drive(
      [&] {
        for (const auto& c : cases) {
          if (!c.held && FailCount(c.host) == 0) return false;
        }
        return true;
      },
      900));
  // Then one whole cycle more: its end, the countdown, its start and its end.
  ASSERT_TRUE(Drive([&] { return client->CycleCountdown() > 0; }, 300));
  ASSERT_TRUE(Drive([&] { return client->CycleCountdown() == 0; }, 300));
  ASSERT_TRUE(Drive([&] { return client->CycleCountdown() > 0; }, 300));
  for (const auto& c : cases) {
    const PropertyMap state = State(c.host);
    EXPECT_EQ(state.GetByName("last_attempt").GetString().empty(), c.held) << c.host;
    const std::string log = SiteFile(c.host, "logs/acme.txt");
    EXPECT_EQ(log.find("starting update") == std::string::npos, c.held) << c.host << ": " << log;
  }
  // Well within the 10 minutes of the held host.
  EXPECT_LT(static_cast<int64_t>(UnixTimeNow()) - now, 500);
}

TEST_F(AcmeScheduleTest, ReloadStartsTheNextCycleSoon) {
  Client().Set(Value(acme::kRunning), Value(int32_t{1}));
  ASSERT_TRUE(Drive([&] { return client->CycleCountdown() > 10; }, 300));
  EXPECT_EQ(CastTo<IMsg>(clientObject.Get())->Handle(Value(HashName("reload")), Value()), Value(int32_t{1}));
  EXPECT_EQ(client->CycleCountdown(), 1);
  EXPECT_TRUE(CastTo<IMsg>(clientObject.Get())->Handle(Value("reload"), Value()).IsAbsent());
  Client().Set(Value(acme::kRunning), Value());
  EXPECT_EQ(client->WaitingFor(), AcmeClient::Waiting::kNothing);
}

}  // namespace
}  // namespace bh::test
