#include "net/http/HttpRequestTraits.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

HttpRequestHead Head(uint32_t version, const char* connection) {
  HttpRequestHead head;
  head.method = "GET";
  head.version = version;
  if (connection) head.Add("connection", connection);
  return head;
}

TEST(HttpRequestTraitsTest, CloseAfterReply) {
  const struct {
    uint32_t version;
    const char* connection;
    bool closes;
  } cases[] = {
      {100, nullptr, true},       {100, "keep-alive", false}, {100, "Keep-Alive", false},
      {100, "close", true},       {110, nullptr, false},      {110, "CLOSE", true},
      {110, "close, TE", true},   {110, "TE,  Close ", true}, {100, "keep-alive, TE", false},
      {110, "closed", false},     {110, "keep-alive", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequestAsksToClose(Head(c.version, c.connection)), c.closes)
        << c.version << " " << (c.connection ? c.connection : "-");
  }
}

TEST(HttpRequestTraitsTest, ContinueOnlyWithABody) {
  HttpRequestHead head = Head(110, nullptr);
  head.Add("expect", "100-Continue");
  HttpBodyFraming framing;
  EXPECT_FALSE(RequestExpectsContinue(head, framing));
  framing.kind = BodyFraming::Length;
  EXPECT_TRUE(RequestExpectsContinue(head, framing));
  head.Add("expect", "100-continue-later");
  EXPECT_FALSE(RequestExpectsContinue(head, framing));
}

TEST(HttpRequestTraitsTest, HeadAndForwardedFor) {
  HttpRequestHead head;
  head.method = "HEAD";
  EXPECT_TRUE(IsHeadRequest(head));
  head.method = "GET";
  EXPECT_FALSE(IsHeadRequest(head));

  EXPECT_EQ(ParseForwardedFor("10.0.0.1,192.0.2.7"), ParseAddress("192.0.2.7", 0));
  EXPECT_EQ(ParseForwardedFor("10.0.0.1, 192.0.2.7 "), ParseAddress("192.0.2.7", 0));
  EXPECT_EQ(ParseForwardedFor("2001:db8::1"), ParseAddress("2001:db8::1", 0));
  EXPECT_TRUE(ParseForwardedFor("unknown").empty());
  EXPECT_TRUE(ParseForwardedFor("").empty());
}

}  // namespace
}  // namespace bh
