#include "services/ddns/DdnsSettings.h"

#include <gtest/gtest.h>

#include "services/ddns/DdnsReplies.h"

namespace bh {
namespace {

TEST(DdnsSettingsTest, Intervals) {
  struct Case {
    const char* text;
    uint32_t min, max, check;
  } cases[] = {
      {"", 120, 1800, 90},
      {"update_min_interval: 0\nupdate_max_interval: x\nip_check_interval:", 240, 1800, 120},
      {"UPDATE_MIN_INTERVAL : 5\r\nupdate_max_interval: 100\rip_check_interval: 1", 90, 120, 30},
      {"update_min_interval: 99999\nupdate_max_interval: 99999\nip_check_interval: 99999", 86400, 86400, 10800},
      {"update_min_interval: 300\nupdate_min_interval: 400", 400, 1800, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DdnsSettings settings;
    ParseDdnsFile(settings, c.text, "", 1);
    EXPECT_EQ(settings.updateMinInterval, c.min);
    EXPECT_EQ(settings.updateMaxInterval, c.max);
    EXPECT_EQ(settings.ipCheckInterval, c.check);
  }
}

TEST(DdnsSettingsTest, UpdateAndCheckUrlsByFamilyAndIpMode) {
  using F = DdnsFamily;
  const char* text =
      "update_url: http://a/\n"
      "update_url_4: http://b/\n"
      "update_url_6: http://c/\n"
      "ip_check_url_6: http://six/\n"
      "ip_check_url: http://both/\tx\n";
  struct Case {
    int64_t ipMode;
    std::vector<DdnsUpdateUrl> urls;
    std::string check4, check6;
  } cases[] = {
      // The plain check key names both families whatever the mode.
      {0, {{"s", "http://a/", F::V4}, {"s", "http://b/", F::V4}}, "http://both/    x", "http://both/    x"},
      {1,
       {{"s", "http://a/", F::V4}, {"s", "http://a/", F::V6}, {"s", "http://b/", F::V4}, {"s", "http://c/", F::V6}},
       "http://both/    x",
       "http://six/"},
      {3, {{"s", "http://a/", F::V6}, {"s", "http://c/", F::V6}}, "http://both/    x", "http://six/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ipMode);
    DdnsSettings settings;
    ParseDdnsFile(settings, text, "s", c.ipMode);
    EXPECT_EQ(settings.updateUrls, c.urls);
    EXPECT_EQ(settings.checkUrl4, c.check4);
    EXPECT_EQ(settings.checkUrl6, c.check6);
  }
  // The server-wide check URL wins over a site's; a URL named again keeps
  // one entry.
  DdnsSettings settings;
  ParseDdnsFile(settings, "ip_check_url: http://global/\nupdate_url_4: http://u/", "", 0);
  ParseDdnsFile(settings, "ip_check_url: http://site/\nupdate_url_4: http://u/", "site", 0);
  EXPECT_EQ(settings.checkUrl4, "http://global/");
  ASSERT_EQ(settings.updateUrls.size(), 1u);
  EXPECT_EQ(settings.updateUrls[0].host, "site");
}

TEST(DdnsRepliesTest, CheckReplyBody) {
  struct Case {
    const char* body;
    DdnsFamily family;
    const char* address;  // text, or "" for none
  } cases[] = {
      {" 203.0.113.9\r\n", DdnsFamily::V4, "203.0.113.9"},
      {"203.0.113.9", DdnsFamily::V6, ""},
      {"2001:4860::8\n", DdnsFamily::V6, "2001:4860::8"},
      {"192.168.1.1", DdnsFamily::V4, ""},
      {"127.0.0.1", DdnsFamily::V4, ""},
      {"<html>203.0.113.9</html>", DdnsFamily::V4, ""},
      {"", DdnsFamily::V4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    PackedAddress address = ParseCheckReply(c.body, c.family);
    EXPECT_EQ(address.empty() ? "" : AddressToString(address), c.address);
  }
}

TEST(DdnsRepliesTest, UpdateReplyWords) {
  struct Case {
    uint32_t status;
    const char* body;
    const char* error;
    bool hard;
  } cases[] = {
      {200, "good 203.0.113.9", "", false},
      {200, "GOOD", "", false},
      {200, "goodness", "", false},  // not the word, but no failure word either
      {200, "nochg 203.0.113.9", "", false},
      {200, "Address has not changed", "", false},
      {200, "no change needed", "", false},
      {200, "203.0.113.9", "", false},
      {200, "", "", false},
      {200, "nohost", "host does not exist", true},
      {200, "badauth\nmore", "invalid username / password", true},
      {200, "badagent", "client agent disabled", true},
      {200, "KO\tretry", "server error: KO    retry", false},
      {200, "error: something", "server error: error: something", false},
      {200, "notfqdn", "server error: notfqdn", false},
      {401, "denied\r\nmore", "bad http response code 401 - denied", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    DdnsUpdateOutcome outcome = ClassifyUpdateReply(c.status, c.body);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.hard, c.hard);
  }
  std::string longLine = "err" + std::string(300, 'x');
  EXPECT_EQ(ClassifyUpdateReply(200, longLine).error, "server error: " + longLine.substr(0, 64));
}

TEST(DdnsRepliesTest, RetryWaits) {
  const std::pair<uint32_t, uint32_t> table[] = {{1, 60},  {2, 60},   {3, 180},  {6, 180},  {7, 300},
                                                 {9, 300}, {10, 600}, {17, 600}, {18, 1200}, {100, 1200}};
  for (const auto& [failures, wait] : table) EXPECT_EQ(DdnsRetryWait(failures), wait) << failures;
}

TEST(DdnsRepliesTest, UpdateUrlsAreLoggedWithoutCredentials) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://user:secret@members.example/nic/update?hostname=h&myip=1", "https://members.example/..."},
      {"http://dyn.example:8080/update/TOKEN123", "http://dyn.example:8080/..."},
      {"http://dyn.example/?token=abc", "http://dyn.example/..."},
      {"http://dyn.example/", "http://dyn.example"},
      {"http://a@b@dyn.example", "http://dyn.example"},
      {"http://dyn.example\r\nX: y", "http://dyn.example__X: y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string shown = LogSafeUrl(c.url);
    EXPECT_EQ(shown, c.shown);
    for (const char* secret : {"secret", "TOKEN123", "token=abc", "user"}) {
      EXPECT_EQ(shown.find(secret), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace bh
