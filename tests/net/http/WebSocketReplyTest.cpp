#include "net/http/WebSocketReply.h"

#include <gtest/gtest.h>

#include "net/http/HttpReplyWriter.h"

namespace bh {
namespace {

TEST(WebSocketReplyTest, AcceptAnswerAndUpgradedWriter) {
  HttpRequestHead request;
  request.version = 110;
  request.Add("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
  const HttpReplyHead head = MakeWebSocketReplyHead(request);
  EXPECT_EQ(head.headers.at("Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");

  HttpReplyWriter writer;
  const std::string out = writer.Start(head, "", ReplyRequestFacts{});
  EXPECT_EQ(out,
            "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nUpgrade: websocket\r\n\r\n");
  EXPECT_TRUE(writer.Upgraded());
  EXPECT_TRUE(writer.CloseAfterReply());
  std::string excess;
  EXPECT_EQ(writer.Write("\x81\x05hello", excess), "\x81\x05hello");
  EXPECT_TRUE(excess.empty());
}

}  // namespace
}  // namespace bh
