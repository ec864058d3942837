#include "net/http/HttpRequestReader.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

struct RecordingSink : HttpRequestReader::Sink {
  std::vector<std::string> events;
  std::string body;
  std::map<std::string, std::string> trailers;
  bool stopAtHead = false;

  bool OnRequestHead(HttpRequestHead&& head, const HttpBodyFraming&) override {
    events.push_back("head " + head.method + " " + head.path);
    return !stopAtHead;
  }
  bool OnRequestBody(std::string_view bytes) override {
    body += bytes;
    return true;
  }
  bool OnRequestEnd(std::map<std::string, std::string>&& t) override {
    events.push_back("end");
    trailers = std::move(t);
    return true;
  }
};

using Outcome = HttpRequestReader::Outcome;

// Feeds `bytes` in pieces of `step`; answers the last outcome.
Outcome Feed(HttpRequestReader& reader, RecordingSink& sink, const std::string& bytes, size_t step) {
  Outcome outcome = Outcome::NeedMore;
  for (size_t at = 0; at < bytes.size(); at += step) {
    outcome = reader.Read(std::string_view(bytes).substr(at, step), sink);
    if (outcome == Outcome::Fault || outcome == Outcome::Stopped) break;
  }
  return outcome;
}

TEST(HttpRequestReaderTest, BodiesArriveWholeAndFollowingBytesWait) {
  const std::string lengthBody = "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhelloGET /next";
  const std::string chunked =
      "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2\r\nlo\r\n0\r\nA: b\r\n\r\nGET /next";
  const std::string noBody = "\r\nGET /n HTTP/1.1\r\nHost: x\r\n\r\nGET /next";
  for (const std::string* request : {&lengthBody, &chunked, &noBody}) {
    for (size_t step : {1u, 4u, 1000u}) {
      HttpRequestReader reader;
      RecordingSink sink;
      EXPECT_EQ(Feed(reader, sink, *request, step), Outcome::Complete) << *request << step;
      ASSERT_EQ(sink.events.size(), 2u) << *request;
      EXPECT_EQ(sink.events[1], "end");
      EXPECT_EQ(sink.body, request == &noBody ? "" : "hello");
      EXPECT_EQ(reader.TakeFollowing(), "GET /next") << *request << step;
      EXPECT_TRUE(reader.Complete());
    }
  }
}

TEST(HttpRequestReaderTest, TrailersAndCounters) {
  HttpRequestReader reader;
  RecordingSink sink;
  ASSERT_EQ(Feed(reader, sink, "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", 1000),
            Outcome::NeedMore);
  EXPECT_TRUE(reader.BodyStarted());
  EXPECT_EQ(reader.BodyRemaining(), -1);
  EXPECT_EQ(reader.BodyReceived(), 2u);
  ASSERT_EQ(Feed(reader, sink, "cde\r\n0\r\nX-Sum: 1\r\n\r\n", 1000), Outcome::Complete);
  EXPECT_EQ(sink.trailers, (std::map<std::string, std::string>{{"x-sum", "1"}}));
  EXPECT_EQ(reader.BodyRemaining(), 0);
}

TEST(HttpRequestReaderTest, FaultsAndTheirReplies) {
  struct Case {
    std::string bytes;
    uint32_t status;
    NetErrorCode code;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\nHost: x\n\n", 400, neterr::kHttpUnexpectedRequest},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400,
       neterr::kHttpUnexpectedRequest},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 501, neterr::kHttpUnsupportedTransferEncoding},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400, neterr::kHttpChunkedEncodingError},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(70000, 'a'), 431, neterr::kHttpRequestHeaderOverflow},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n" + std::string(HttpRequestReader::kMaxFollowingBytes + 1, 'a'), 0,
       neterr::kHttpRequestPipelineOverflow},
  };
  for (const Case& c : cases) {
    for (size_t step : {7u, 100000u}) {
      HttpRequestReader reader;
      RecordingSink sink;
      EXPECT_EQ(Feed(reader, sink, c.bytes, step), Outcome::Fault) << c.bytes.substr(0, 60);
      EXPECT_EQ(reader.Fault().status, c.status) << c.bytes.substr(0, 60);
      EXPECT_EQ(reader.Fault().code, c.code) << c.bytes.substr(0, 60);
      EXPECT_EQ(reader.Read("more", sink), Outcome::Fault);
    }
  }
}

TEST(HttpRequestReaderTest, PipelineLimitAndDiscarding) {
  HttpRequestReader reader;
  RecordingSink sink;
  ASSERT_EQ(reader.Read("GET / HTTP/1.1\r\nHost: x\r\n\r\n", sink), Outcome::Complete);
  EXPECT_EQ(reader.Read(std::string(HttpRequestReader::kMaxFollowingBytes, 'a'), sink), Outcome::Complete);
  EXPECT_EQ(reader.Read("a", sink), Outcome::Fault);
  EXPECT_EQ(reader.Fault().code, neterr::kHttpRequestPipelineOverflow);

  // After a request that closes the connection, later bytes are dropped and
  // never end the exchange.
  HttpRequestReader closing;
  ASSERT_EQ(closing.Read("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", sink), Outcome::Complete);
  closing.DiscardFollowing();
  EXPECT_EQ(closing.Read(std::string(200000, 'a'), sink), Outcome::Complete);
  EXPECT_TRUE(closing.TakeFollowing().empty());
}

TEST(HttpRequestReaderTest, StoppingAtTheHeadKeepsWhatFollows) {
  HttpRequestReader reader;
  RecordingSink sink;
  sink.stopAtHead = true;
  EXPECT_EQ(reader.Read("GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n\r\n\x81\x7f", sink), Outcome::Stopped);
  EXPECT_EQ(reader.TakeFollowing(), "\x81\x7f");
}

}  // namespace
}  // namespace bh
