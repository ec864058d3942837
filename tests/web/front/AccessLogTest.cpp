// Access-log configuration, line texts and the values kept out of them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/http/HttpRequestHead.h"
#include "core/app/CrashSlots.h"
#include "web/front/AccessLog.h"

namespace bh {
namespace {

TEST(AccessLogTest, Configuration) {
  const ComponentPath site{"srv", "example.test"};
  const ComponentPath defaultPath{"srv", "example.test", "0_site", "logs", "http.txt"};
  const struct {
    const char* log;
    const char* file;
    int32_t mode;
    ComponentPath path;
  } table[] = {
      {"combined", "", kAccessLogCombined, defaultPath},
      {"CoMbInEd", "", kAccessLogCombined, defaultPath},
      {"common", "", kAccessLogCommon, defaultPath},
      {"", "", kAccessLogOff, {}},
      {"other", "", kAccessLogOff, {}},
      {"", "/var/log/site.txt", kAccessLogCombined, {"var", "log", "site.txt"}},
      {"common", "D:\\logs\\\\a.txt", kAccessLogCommon, {"D:", "logs", "a.txt"}},
  };
  for (const auto& row : table) {
    PropertyMap settings;
    settings.Set(Value("log"), Value(row.log));
    settings.Set(Value("log_file"), Value(row.file));
    const AccessLogConfig config = ConfigureAccessLog(settings, site);
    EXPECT_EQ(config.mode, row.mode) << row.log << " " << row.file;
    EXPECT_EQ(config.path, row.path) << row.log << " " << row.file;
  }
}

TEST(AccessLogTest, TimeIsLocalWithItsOffset) {
  const char* saved = std::getenv("TZ");
  const std::string restore = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatAccessLogTime(994140000), "03/Jul/2001:06:00:00 +0000");
  setenv("TZ", "XST5:30", 1);
  tzset();
  EXPECT_EQ(FormatAccessLogTime(994140000), "03/Jul/2001:00:30:00 -0530");
  if (saved) {
    setenv("TZ", restore.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(AccessLogTest, SecretParametersAreRedacted) {
  const struct {
    const char* target;
    const char* logged;
  } table[] = {
      {"/page", "/page"},
      {"/?frkey=abc", "/?frkey=-"},
      {"/remote_login?k=TOKEN&x=1", "/remote_login?k=-&x=1"},
      {"/login?RK=t&plrk=u", "/login?RK=-&plrk=-"},
      {"/feed?key=s3cret&keyword=k", "/feed?key=-&keyword=k"},
      {"/a?b&&c=d", "/a?b&&c=d"},
  };
  for (const auto& row : table) EXPECT_EQ(RedactSecretParameters(row.target), row.logged);
}

TEST(AccessLogTest, LineTexts) {
  HttpRequestHead head;
  head.method = "POST";
  head.path = "";
  head.version = 100;
  const PackedAddress client = ParseAddress("2001:db8::1", 443);
  const AccessLogLine common = StartAccessLogLine(kAccessLogCommon, "", head, client, 0);
  EXPECT_NE(common.prefix.find("2001:db8::1 - - ["), std::string::npos) << common.prefix;
  EXPECT_NE(common.prefix.find("] \"POST / HTTP/1.0\""), std::string::npos) << common.prefix;
  EXPECT_TRUE(common.suffix.empty());
  EXPECT_EQ(FinishAccessLogLine(common, Value(200u), Value(uint64_t{12})), common.prefix + " 200 12\n");
  EXPECT_EQ(FinishAccessLogLine(common, Value(), Value("x")), common.prefix + "  0\n");

  head.method = "GET";
  head.path = "/a\tb\"c";
  const AccessLogLine combined = StartAccessLogLine(kAccessLogCombined, "alice", head, client, 0);
  EXPECT_NE(combined.prefix.find(" - alice ["), std::string::npos);
  EXPECT_NE(combined.prefix.find("\"GET /a    b_c HTTP/1.0\""), std::string::npos) << combined.prefix;
  EXPECT_EQ(combined.suffix, " \"-\" \"-\"");
}

TEST(AccessLogTest, StartingALineRecordsTheRequestForACrashReport) {
  HttpRequestHead head;
  head.method = "GET";
  head.version = 101;
  const PackedAddress client = ParseAddress("192.0.2.1", 80);
  const struct {
    const char* target;
    const char* recorded;
  } table[] = {
      {"/forum/post?id=7", "/forum/post?id=7"},
      {"/login?RK=t", "/login?RK=-"},
      {"", "/"},
  };
  int64_t time = 1'700'000'000;
  for (const auto& row : table) {
    head.path = row.target;
    StartAccessLogLine(kAccessLogCommon, "", head, client, ++time);
    EXPECT_EQ(CrashStrings[kLastRequestCrashSlot].View(), row.recorded);
    EXPECT_EQ(CrashNumbers[kLastRequestCrashSlot].load(), static_cast<uint64_t>(time));
  }
  CrashStrings[kLastRequestCrashSlot].Clear();
  CrashNumbers[kLastRequestCrashSlot] = 0;
}

}  // namespace
}  // namespace bh
