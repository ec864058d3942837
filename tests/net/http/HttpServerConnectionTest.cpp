// The server connection against raw loopback sockets: framing refusals,
// pipelining, limits, interim replies, timers on the manual clock, and the
// ends of a server.
#include <gtest/gtest.h>

#include "core/lifetime/LiveObjectCount.h"
#include "net/http/CompressionTable.h"
#include "net/http/WebSocketReply.h"
#include "net/socket/TcpListener.h"
#include "tests/net/http/HttpServerFixture.h"

namespace bh {
namespace {

using namespace std::string_literals;

using test::ConnectBlocking;
using test::CountReplies;
using test::Fd;
using test::PeerClosed;
using test::ReadUntil;
using test::WriteAll;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HttpServerConnectionTest : public test::HttpServerTest {
 protected:
  // Sends `request` on a new connection and reads until the server closes.
  std::string Exchange(const std::string& request) {
    std::string reply;
    RunClient([&] {
      Fd fd = ConnectBlocking(address);
      WriteAll(fd.Get(), request);
      reply = ReadUntil(fd.Get());
    });
    return reply;
  }
};

TEST_F(HttpServerConnectionTest, RequestsAndTheirConnectionEnds) {
  const struct {
    const char* name;
    std::string request;
    size_t replies;
    std::vector<std::string> expected;
  } cases[] = {
      {"pipelined, answered in order",
       "GET /1 HTTP/1.1\r\nHost: x\r\n\r\nGET /2 HTTP/1.1\r\nHost: x\r\n\r\n"
       "GET /3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       3,
       {"GET /1 ", "GET /2 ", "Connection: close\r\n", "GET /3 "}},
      {"HEAD: the head only", "HEAD /h HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 1, {"Content-Length: 8\r\n"}},
      {"bytes after a close request are dropped, the reply stays whole",
       "GET /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\nGET /ignored HTTP/1.1\r\nHost: x\r\n\r\nrubbish",
       1,
       {"GET /c "}},
      {"HTTP/1.0 keep-alive in any case, then a plain 1.0 request closes",
       "GET /k HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\nGET /k2 HTTP/1.0\r\n\r\n",
       2,
       {"HTTP/1.0 200 OK\r\n", "Connection: keep-alive\r\n", "GET /k ", "GET /k2 "}},
      {"a body in the packet of a head that asks to close",
       "POST /p HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello",
       1,
       {"POST /p hello"}},
      {"a length-delimited body, then the next request",
       "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhelloGET /q HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       2,
       {"POST /p hello", "GET /q "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exchanges.clear();
    const std::string reply = Exchange(c.request);
    EXPECT_EQ(CountReplies(reply), c.replies) << reply;
    size_t at = 0;
    for (const std::string& part : c.expected) {
      const size_t found = reply.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << " in " << reply;
      if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(Server().ConnectionCount(), 0u);
  }
  // The HEAD reply has no body after its head.
  const std::string head = Exchange("HEAD /h HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
}

// A handler that writes its body with Send and finishes, all from inside
// the read of its request, has its reply gone by the time it finishes; the
// request that came in the same packet behind it must still be answered.
TEST_F(HttpServerConnectionTest, AReplyThatDrainsInsideTheReadStillLetsThePipelinedRequestOn) {
  handler = [](test::Exchange& e) {
    InterfacePtr<IHTTPRequestSocket> c = e.connection;
    if (!c) return;
    c->SetUser(nullptr);
    e.connection = nullptr;
    const std::string text = e.head.method + " " + e.head.path + " " + e.body;
    HttpReplyHead head;
    head.status = 200;
    head.headers = {{"Content-Type", "text/plain"}};
    head.contentLength = int64_t(text.size());
    c->SendReply(std::move(head), "");
    EXPECT_EQ(c->Send(std::string(text)), "");
    c->FinishReply();
  };
  const std::string reply = Exchange(
      "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
      "GET /q HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(CountReplies(reply), 2u) << reply;
  EXPECT_TRUE(Contains(reply, "POST /p hello")) << reply;
  EXPECT_TRUE(Contains(reply, "GET /q ")) << reply;
  EXPECT_EQ(Server().ConnectionCount(), 0u);
}

TEST_F(HttpServerConnectionTest, RepliesKeepTheirFramingWhateverTheHandlerWrites) {
  CompressionSettings& compression = CurrentCompressionSettings();
  const CompressionSettings saved = compression;
  compression.enabled = compression.gzipEnabled = 1;
  RebuildCompressionTable();
  handler = [](test::Exchange& e) {
    const std::string big(500, 'x');
    if (e.head.path == "/inject") {
      e.Reply(200, "ok", {{"X-Note", "a\r\nInjected: 1"}, {"Content-Type", "text/plain"}});
    } else if (e.head.path == "/304") {
      e.Reply(304, big, {{"Content-Type", "text/plain"}});
    } else if (e.head.path == "/206") {
      e.Reply(206, big, {{"Content-Type", "text/plain"}, {"Content-Range", "bytes 0-499/1000"}});
    } else {
      EchoRequest(e);
    }
  };
  const std::string reply = Exchange(
      "GET /inject HTTP/1.1\r\nHost: x\r\n\r\nGET /304 HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\n"
      "GET /206 HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\nGET /after HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_FALSE(Contains(reply, "Injected")) << reply;
  EXPECT_FALSE(Contains(reply, "Content-Encoding")) << reply;
  EXPECT_EQ(CountReplies(reply), 4u) << reply;
  const size_t notModified = reply.find("HTTP/1.1 304 ");
  ASSERT_NE(notModified, std::string::npos);
  // The 304 ends with its head: the next status line follows at once.
  EXPECT_EQ(reply.find("\r\n\r\nHTTP/1.1 206 ", notModified), reply.find("\r\n\r\n", notModified));
  EXPECT_TRUE(Contains(reply, "Content-Length: 500\r\n"));
  EXPECT_TRUE(Contains(reply, "GET /after "));
  compression = saved;
  RebuildCompressionTable();
}

TEST_F(HttpServerConnectionTest, MalformedFramingsAreRefusedAndClosed) {
  const struct {
    std::string request;
    const char* status;
  } cases[] = {
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", "400"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", "501"},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", "400"},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5x\r\n\r\nhello", "400"},
      {"GET / HTTP/1.1\nHost: x\n\n", "400"},
      {"GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", "400"},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "400"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "400"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n00\r\n\r\n", "400"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n", "400"},
      // Only spaces and tabs around a value are dropped: a framing value
      // with any other control byte is not read the way it might look.
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\v\r\n\r\n0\r\n\r\n", "400"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\f\r\n\r\n0\r\n\r\n", "400"},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\0\r\n\r\n0\r\n\r\n"s, "400"},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: \f5\v\r\n\r\nhello", "400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Note: a\0b\r\n\r\n"s, "400"},
      {"GET / HTTP/1.1\r\n\r\n", "400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", "400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(70000, 'a'), "431"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string reply = Exchange(c.request);
    EXPECT_EQ(reply.substr(0, 13), std::string("HTTP/1.1 ") + c.status + " ") << reply;
    EXPECT_TRUE(Contains(reply, "Connection: close\r\n")) << reply;
    EXPECT_EQ(CountReplies(reply), 1u);
  }
  EXPECT_EQ(Server().ConnectionCount(), 0u);
}

TEST_F(HttpServerConnectionTest, OverflowingPipelinesEndTheConnectionSilently) {
  onHead = [](test::Exchange& e) {
    if (e.head.path == "/stall") e.onEnd = nullptr;
  };
  const std::string queued = "GET /next HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(1000, 'b') + "\r\n\r\n";
  std::string pipeline = "GET /stall HTTP/1.1\r\nHost: x\r\n\r\n";
  while (pipeline.size() < 70000) pipeline += queued;
  EXPECT_EQ(Exchange(pipeline), "");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges.front()->closeCode, neterr::kHttpRequestPipelineOverflow);
}

TEST_F(HttpServerConnectionTest, ContinueIsSentOnlyWhenTheBodyIsWanted) {
  onHead = [](test::Exchange& e) {
    if (e.head.path == "/big") {
      e.Reply(413, "too large");
    } else {
      e.connection->Send100Continue();
    }
  };
  RunClient([&] {
    Fd fd = ConnectBlocking(address);
    WriteAll(fd.Get(), "POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(ReadUntil(fd.Get(), [](const std::string& b) { return Contains(b, "\r\n\r\n"); }),
              "HTTP/1.1 100 Continue\r\n\r\n");
    WriteAll(fd.Get(), "hello");
    EXPECT_TRUE(Contains(ReadUntil(fd.Get(), [](const std::string& b) { return Contains(b, "POST /e hello"); }),
                         "Content-Length: 13\r\n"));

    // Answered at once: no interim line, and the refused body is read and
    // dropped so the client gets the whole reply rather than a reset.
    Fd big = ConnectBlocking(address);
    WriteAll(big.Get(), "POST /big HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2000000\r\n\r\n");
    const std::string refused = ReadUntil(big.Get(), [](const std::string& b) { return Contains(b, "too large"); });
    EXPECT_EQ(refused.substr(0, 13), "HTTP/1.1 413 ");
    EXPECT_TRUE(WriteAll(big.Get(), std::string(2000000, 'z')));
    EXPECT_TRUE(PeerClosed(big.Get()));
  });
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges.back()->body, "");
}

// A blocking connection to `remote` from the loopback address `local`.
Fd ConnectFrom(const char* local, const PackedAddress& remote) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  SocketAddressBuffer buffer;
  socklen_t length = 0;
  sockaddr* from = ToSockaddr(ParseAddress(local, 0), buffer, &length);
  if (!fd || bind(fd.Get(), from, length) != 0) return Fd();
  sockaddr* to = ToSockaddr(remote, buffer, &length);
  if (connect(fd.Get(), to, length) != 0) return Fd();
  return fd;
}

TEST_F(HttpServerConnectionTest, ConnectionsPerAddressAndPrefixAreCapped) {
  // The first two connections are held open; the third must be refused.
  const struct {
    const char* name;
    uint32_t HttpServerSettings::*limit;
    const char* from[3];
  } cases[] = {
      {"same address", &HttpServerSettings::maxConnectionsSameIp, {"127.0.0.1", "127.0.0.1", "127.0.0.1"}},
      {"same /26", &HttpServerSettings::maxConnectionsNarrow, {"127.0.0.1", "127.0.0.2", "127.0.0.63"}},
      {"same /20", &HttpServerSettings::maxConnectionsWide, {"127.0.0.1", "127.0.1.1", "127.0.15.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServerSettings& settings = CurrentHttpServerSettings();
    const uint32_t saved = settings.*c.limit;
    settings.*c.limit = 2;
    RunClient([&] {
      Fd first = ConnectFrom(c.from[0], address);
      Fd second = ConnectFrom(c.from[1], address);
      ASSERT_TRUE(first && second);
      EXPECT_TRUE(WaitOnLoop([&] { return Server().ConnectionCount() == 2; }));
      Fd third = ConnectFrom(c.from[2], address);
      EXPECT_TRUE(PeerClosed(third.Get()));
      // Outside the limited group a connection is served.
      Fd other = ConnectFrom("127.0.64.1", address);
      WriteAll(other.Get(), "GET /other HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
      EXPECT_TRUE(Contains(ReadUntil(other.Get()), "GET /other "));
      // Kept alive, the first connection's count is unchanged.
      WriteAll(first.Get(), "GET /one HTTP/1.1\r\nHost: x\r\n\r\n");
      EXPECT_TRUE(Contains(ReadUntil(first.Get(), [](const std::string& b) { return Contains(b, "GET /one "); }),
                           "GET /one "));
      EXPECT_TRUE(WaitOnLoop([&] { return Server().CountFor(ParseAddress(c.from[0], 1)) >= 1; }));
      first.Reset();
      second.Reset();
      EXPECT_TRUE(WaitOnLoop([&] { return Server().ConnectionCount() == 0; }));
      OnLoop([&] { EXPECT_EQ(Server().CountFor(ParseAddress(c.from[0], 1)), 0u); });
    });
    settings.*c.limit = saved;
  }
}

TEST_F(HttpServerConnectionTest, KeptAliveRequestsCountForTheRateLimitAndTheBanEnds) {
  CurrentHttpServerSettings().maxRequestRateSameIp = 3;
  RunClient([&] {
    Fd fd = ConnectBlocking(address);
    for (int i = 1; i <= 3; ++i) {
      WriteAll(fd.Get(), "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
      const std::string body = "GET /" + std::to_string(i) + " ";
      EXPECT_TRUE(Contains(ReadUntil(fd.Get(), [&](const std::string& b) { return Contains(b, body); }), body));
    }
    // The fourth admission, the hand-over after the third reply, is refused.
    EXPECT_TRUE(PeerClosed(fd.Get()));
    Fd banned = ConnectBlocking(address);
    EXPECT_TRUE(PeerClosed(banned.Get()));
    AdvanceOnLoop(10002);  // the ban of 10 s, on an odd millisecond
    Fd again = ConnectBlocking(address);
    WriteAll(again.Get(), "GET /again HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(Contains(ReadUntil(again.Get()), "GET /again "));
  });
}

TEST_F(HttpServerConnectionTest, RequestTimersEndIdleConnections) {
  onHead = [](test::Exchange&) {};
  const struct {
    const char* name;
    std::string first;  // answered before the wait when it is a whole request
    std::string then;
    uint64_t limitMs;
  } cases[] = {
      {"first head", "", "GET / HTTP/1.1\r\nHost: x\r\n", 12000},
      {"next head on a kept-alive connection", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", "GET /b HT", 8000},
      {"silence within a body", "", "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exchanges.clear();
    RunClient([&] {
      Fd fd = ConnectBlocking(address);
      if (!c.first.empty()) {
        WriteAll(fd.Get(), c.first);
        ReadUntil(fd.Get(), [](const std::string& b) { return Contains(b, "GET /a "); });
      }
      WriteAll(fd.Get(), c.then);
      EXPECT_TRUE(WaitOnLoop([&] { return Server().ConnectionCount() == 1; }));
      // A body's timer runs only once its head has been read: wait for the
      // bytes to arrive before the clock moves, or the head timer ends it.
      if (c.then.find("\r\n\r\n") != std::string::npos) {
        EXPECT_TRUE(WaitOnLoop([&] { return !exchanges.empty() && exchanges.back()->body == "abc"; }));
      }
      AdvanceOnLoop(c.limitMs - 1);
      EXPECT_EQ(Server().ConnectionCount(), 1u);
      AdvanceOnLoop(1);
      EXPECT_TRUE(WaitOnLoop([&] { return Server().ConnectionCount() == 0; }));
      EXPECT_TRUE(PeerClosed(fd.Get()));
    });
  }
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges.back()->closeCode, neterr::kHttpRequestTimedOut);
}

// Body bytes push the inactivity deadline back: the connection ends a full
// period after the last arrival, not after the first. The send timer of a
// reply that keeps moving is pushed back the same way.
TEST_F(HttpServerConnectionTest, ArrivalsPushTheInactivityDeadlineBack) {
  onHead = [](test::Exchange&) {};
  RunClient([&] {
    Fd fd = ConnectBlocking(address);
    WriteAll(fd.Get(), "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_TRUE(WaitOnLoop([&] { return exchanges.size() == 1 && exchanges.front()->body == "abc"; }));
    for (const char* piece : {"de", "fg"}) {
      AdvanceOnLoop(15000);
      WriteAll(fd.Get(), piece);
      EXPECT_TRUE(WaitOnLoop([&] { return exchanges.front()->body.back() == piece[1]; }));
    }
    // The first task ran 20 s after the head, found the deadline moved,
    // and waits for the new one: 20 s after "fg".
    AdvanceOnLoop(19999);
    EXPECT_EQ(Server().ConnectionCount(), 1u);
    AdvanceOnLoop(1);
    EXPECT_TRUE(WaitOnLoop([&] { return Server().ConnectionCount() == 0; }));
    EXPECT_TRUE(PeerClosed(fd.Get()));
  });
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges.front()->closeCode, neterr::kHttpRequestTimedOut);
}

TEST_F(HttpServerConnectionTest, AReplyTheClientStopsReadingEndsWithTheSendTimer) {
  // More than the loopback buffers hold, so the reply stalls.
  const std::string big(16 << 20, 'r');
  onHead = [&big](test::Exchange& e) {
    e.onEnd = nullptr;
    HttpReplyHead head;
    head.headers["Content-Type"] = "application/octet-stream";
    head.contentLength = int64_t(big.size());
    e.connection->SendReply(std::move(head), big);
  };
  RunClient([&] {
    Fd fd = ConnectBlocking(address);
    WriteAll(fd.Get(), "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
    ReadUntil(fd.Get(), [](const std::string& b) { return Contains(b, "\r\n\r\n"); });
    EXPECT_TRUE(WaitOnLoop([&] { return exchanges.size() == 1; }));
    // Each period without progress may follow one that still moved bytes
    // into the buffers; a stalled reply ends within a few.
    for (int periods = 0; periods < 4; ++periods) {
      bool closed = false;
      OnLoop([&] { closed = exchanges.front()->closed; });
      if (closed) break;
      AdvanceOnLoop(45000);
    }
    EXPECT_TRUE(WaitOnLoop([&] { return Server().ConnectionCount() == 0; }));
  });
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges.front()->closeCode, neterr::kHttpSendResponseTimedOut);
}

// A reply far larger than the socket takes at once goes out in many
// pieces; every byte arrives once and in order, and the next reply after it.
TEST_F(HttpServerConnectionTest, ALargeReplyArrivesWholeBeforeTheNext) {
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7) % 23);
  handler = [&big](test::Exchange& e) { e.Reply(200, e.head.path == "/big" ? big : std::string("small")); };
  std::string reply;
  RunClient([&] {
    Fd fd = ConnectBlocking(address);
    WriteAll(fd.Get(), "GET /big HTTP/1.1\r\nHost: x\r\n\r\nGET /s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    reply = ReadUntil(fd.Get());
  });
  const size_t first = reply.find("\r\n\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_TRUE(Contains(reply.substr(0, first), "Content-Length: 3145728"));
  ASSERT_GE(reply.size(), first + 4 + big.size());
  EXPECT_TRUE(reply.compare(first + 4, big.size(), big) == 0);
  const std::string after = reply.substr(first + 4 + big.size());
  EXPECT_EQ(after.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(after.substr(after.size() - 9), "\r\n\r\nsmall");
}

// A handler that streams a long body as the connection takes it, and ends
// the exchange from its writable turn right after its last bytes.
struct StreamingBodyUser final : IHTTPRequestSocketUser {
  const std::string* body = nullptr;
  size_t piece = 0;
  size_t sent = 0;
  InterfacePtr<IHTTPRequestSocket> connection;

  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId ||
                   id == IHTTPRequestSocketUser::kId
               ? static_cast<IHTTPRequestSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override { connection = nullptr; }
  void OnReceived(std::string&&) override {}
  void OnEnd(HttpTrailers&&) override {}
  uint32_t PendingOutputBytes() override { return 0; }
  void OnWritable() override {
    if (!connection) return;
    InterfacePtr<IHTTPRequestSocket> c = connection;
    for (int turns = 0; turns < 1000 && sent < body->size(); ++turns) {
      const std::string rest = c->Send(body->substr(sent, piece));
      sent += std::min(piece, body->size() - sent) - rest.size();
      if (!rest.empty()) return;
    }
    if (sent < body->size()) {
      c->RequestWritable();
      return;
    }
    c->SetUser(nullptr);
    connection = nullptr;
    c->FinishReply();
  }
};

// The whole of a long streamed reply reaches a reader slower than the
// server, whether the connection then closes or stays open, for pieces
// below and above the size that is queued apart from the head. The handler
// lets go of the connection with output still queued, so the connection
// must outlive it. Timing decides how much is left queued, so each case
// runs several times.
TEST_F(HttpServerConnectionTest, AStreamedReplyFinishedFromItsWritableTurnArrivesWhole) {
  std::string big(6 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7 + i / 4099) % 23);
  std::list<StreamingBodyUser> users;
  size_t piece = 0;
  onHead = [&](test::Exchange& e) {
    e.onEnd = [&](test::Exchange& ended) {
      StreamingBodyUser& user = users.emplace_back();
      user.body = &big;
      user.piece = piece;
      user.connection = ended.connection;
      ended.connection = nullptr;
      HttpReplyHead head;
      head.headers["Content-Type"] = "application/octet-stream";
      head.contentLength = int64_t(big.size());
      user.connection->SetUser(static_cast<IHTTPRequestSocketUser*>(&user));
      user.connection->SendReply(std::move(head), "");
      user.connection->RequestWritable();
    };
  };
  const struct {
    size_t piece;
    bool close;
  } cases[] = {{16384, true}, {16384, false}, {100000, true}, {100000, false}};
  for (const auto& c : cases) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE("piece " + std::to_string(c.piece) + (c.close ? ", close" : ", keep-alive") + ", run " +
                   std::to_string(run));
      piece = c.piece;
      std::string reply;
      RunClient([&] {
        Fd fd = ConnectBlocking(address);
        WriteAll(fd.Get(), std::string("GET /stream HTTP/1.1\r\nHost: x\r\n") +
                               (c.close ? "Connection: close\r\n" : "") + "\r\n");
        // Small reads, so the server meets a full socket many times.
        timeval limit{10, 0};
        setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[4096];
        for (int reads = 0; reads < 1000000; ++reads) {
          const size_t headEnd = reply.find("\r\n\r\n");
          if (headEnd != std::string::npos && reply.size() >= headEnd + 4 + big.size()) break;
          const ssize_t n = recv(fd.Get(), buffer, sizeof buffer, 0);
          if (n <= 0) break;
          reply.append(buffer, size_t(n));
        }
      });
      const size_t headEnd = reply.find("\r\n\r\n");
      ASSERT_NE(headEnd, std::string::npos);
      ASSERT_EQ(reply.size() - headEnd - 4, big.size());
      EXPECT_TRUE(reply.compare(headEnd + 4, big.size(), big) == 0);
    }
  }
  // A kept-alive connection may not have heard its client's close yet when
  // the loop stops: the users go before the server is stopped.
  for (StreamingBodyUser& user : users) {
    if (user.connection) user.connection->SetUser(nullptr);
  }
}

TEST_F(HttpServerConnectionTest, AnEarlyReplyLingersForTheRestOfAChunkedBody) {
  onHead = [](test::Exchange& e) { e.Reply(200, "early"); };
  RunClient([&] {
    Fd fd = ConnectBlocking(address);
    WriteAll(fd.Get(), "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel");
    EXPECT_TRUE(Contains(ReadUntil(fd.Get(), [](const std::string& b) { return Contains(b, "early"); }), "early"));
    WriteAll(fd.Get(), "lo\r\n");
    AdvanceOnLoop(2999);
    EXPECT_EQ(Server().ConnectionCount(), 1u);
    AdvanceOnLoop(1);
    EXPECT_TRUE(WaitOnLoop([&] { return Server().ConnectionCount() == 0; }));
    EXPECT_TRUE(PeerClosed(fd.Get()));
  });
}

TEST_F(HttpServerConnectionTest, SmallPiecesOfAChunkedReplyAreMerged) {
  InterfacePtr<IHTTPRequestSocket> connection;
  handler = [&connection](test::Exchange& e) {
    connection = e.connection;
    HttpReplyHead head;
    head.headers["Content-Type"] = "text/plain";
    connection->SendReply(head, "");
    for (char c = 'a'; c < 'k'; ++c) EXPECT_EQ(connection->Send(std::string(10, c)), "");
  };
  std::string expected = "64\r\n";
  for (char c = 'a'; c < 'k'; ++c) expected += std::string(10, c);
  expected += "\r\n258\r\n" + std::string(600, 'z') + "\r\n0\r\n\r\n";
  RunClient([&] {
    Fd fd = ConnectBlocking(address);
    WriteAll(fd.Get(), "GET /chunks HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string reply = ReadUntil(fd.Get(), [](const std::string& b) { return Contains(b, "\r\n\r\n"); });
    EXPECT_TRUE(Contains(reply, "Transfer-Encoding: chunked\r\n")) << reply;
    // Past the merge delay: readings of the strictly increasing clock while
    // the manual clock stands still put its deadline a few nanoseconds
    // after the whole milliseconds.
    AdvanceOnLoop(81);
    OnLoop([&] {
      EXPECT_EQ(connection->Send(std::string(600, 'z')), "");
      connection->EndReply({});
      connection->FinishReply();
      connection = nullptr;
    });
    reply += ReadUntil(fd.Get(), [](const std::string& b) { return Contains(b, "0\r\n\r\n"); });
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), expected);
  });
}

TEST_F(HttpServerConnectionTest, ForwardedForNamesTheClientWhenTrusted) {
  const struct {
    uint32_t trusted;
    const char* header;
    const char* client;
  } cases[] = {
      {1, "198.51.100.7, 203.0.113.9", "203.0.113.9"},
      {1, "2001:db8::5", "2001:db8::5"},
      {1, "not an address", "127.0.0.1"},
      {0, "203.0.113.9", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    CurrentHttpServerSettings().forwardedFor = c.trusted;
    std::string client;
    onHead = [&client](test::Exchange& e) { client = AddressToString(e.connection->GetRemoteAddress()); };
    Exchange(std::string("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Forwarded-For: ") + c.header + "\r\n\r\n");
    EXPECT_EQ(client, c.client);
  }
}

TEST_F(HttpServerConnectionTest, WebSocketUpgradeSwitchesToRawBytes) {
  onHead = [](test::Exchange& e) {
    e.onEnd = nullptr;
    e.connection->SendReply(MakeWebSocketReplyHead(e.head), "");
  };
  RunClient([&] {
    Fd fd = ConnectBlocking(address);
    WriteAll(fd.Get(),
             "GET /ws HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\nearly");
    const std::string head = ReadUntil(fd.Get(), [](const std::string& b) { return Contains(b, "\r\n\r\n"); });
    EXPECT_EQ(head.substr(0, 13), "HTTP/1.1 101 ");
    EXPECT_TRUE(Contains(head, "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    WriteAll(fd.Get(), "-late");
    EXPECT_TRUE(WaitOnLoop([&] { return exchanges.size() == 1 && exchanges.front()->body == "early-late"; }));
    OnLoop([&] { EXPECT_EQ(exchanges.front()->connection->Send("pong"), ""); });
    EXPECT_EQ(ReadUntil(fd.Get(), [](const std::string& b) { return b.size() >= 4; }), "pong");
  });
}

TEST_F(HttpServerConnectionTest, GracefulStopLetsTheRunningRequestFinish) {
  onHead = [](test::Exchange& e) { e.onEnd = nullptr; };
  RunClient([&] {
    Fd fd = ConnectBlocking(address);
    WriteAll(fd.Get(), "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(WaitOnLoop([&] { return exchanges.size() == 1; }));
    OnLoop([&] { server->StopGracefully(); });
    EXPECT_FALSE(ConnectBlocking(address));
    OnLoop([&] {
      EXPECT_TRUE(serverClosed.empty());
      exchanges.front()->Reply(200, "done");
    });
    const std::string reply = ReadUntil(fd.Get());
    EXPECT_TRUE(Contains(reply, "\r\n\r\ndone")) << reply;
    EXPECT_TRUE(WaitOnLoop([&] { return serverClosed.size() == 1; }));
  });
  EXPECT_EQ(serverClosed, std::vector<NetErrorCode>{0});
}

TEST_F(HttpServerConnectionTest, StopWaitingEndsOnlyConnectionsWithoutARequest) {
  onHead = [](test::Exchange& e) { e.onEnd = nullptr; };
  RunClient([&] {
    Fd busy = ConnectBlocking(address);
    WriteAll(busy.Get(), "GET /busy HTTP/1.1\r\nHost: x\r\n\r\n");
    Fd idle = ConnectBlocking(address);
    EXPECT_TRUE(WaitOnLoop([&] { return exchanges.size() == 1 && Server().ConnectionCount() == 2; }));
    OnLoop([&] { server->StopWaiting(); });
    EXPECT_TRUE(PeerClosed(idle.Get()));
    OnLoop([&] { exchanges.front()->Reply(200, "answered"); });
    EXPECT_TRUE(Contains(ReadUntil(busy.Get()), "\r\n\r\nanswered"));
  });
  EXPECT_EQ(Server().ConnectionCount(), 0u);
  EXPECT_TRUE(serverClosed.empty());
}

// An accept that fails as a broken listen socket does.
int BrokenAccept(int, sockaddr*, socklen_t*, int) {
  errno = EINVAL;
  return -1;
}

TEST_F(HttpServerConnectionTest, AServerLetGoByItsOwnerServesUntilItsListenSocketFails) {
  onHead = [](test::Exchange& e) {
    if (e.head.path == "/busy") e.onEnd = nullptr;
  };
  HttpServer* running = &Server();
  const uint64_t liveWithServer = GetLiveObjectCount();
  EXPECT_TRUE(running->HeldByListenSocket());
  // The listen socket's events keep the server going without its owner.
  server = nullptr;
  struct AcceptRestore {
    ~AcceptRestore() { TcpListener::SetAcceptCall(nullptr); }
  } restore;
  RunClient([&] {
    Fd served = ConnectBlocking(address);
    WriteAll(served.Get(), "GET /alone HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(Contains(ReadUntil(served.Get()), "GET /alone "));
    Fd busy = ConnectBlocking(address);
    WriteAll(busy.Get(), "GET /busy HTTP/1.1\r\nHost: x\r\n\r\n");
    Fd idle = ConnectBlocking(address);
    EXPECT_TRUE(WaitOnLoop([&] { return exchanges.size() == 2 && running->ConnectionCount() == 2; }));

    OnLoop([] { TcpListener::SetAcceptCall(&BrokenAccept); });
    Fd trigger = ConnectBlocking(address);
    // The receiver hears the listen socket's code; every connection ends
    // with 0, the answered one included.
    EXPECT_TRUE(WaitOnLoop([&] { return !serverClosed.empty(); }));
    EXPECT_TRUE(PeerClosed(busy.Get()));
    EXPECT_TRUE(PeerClosed(idle.Get()));
    EXPECT_FALSE(ConnectBlocking(address));
    // With the hold let go nothing keeps the server: it is gone.
    EXPECT_TRUE(WaitOnLoop([&] { return GetLiveObjectCount() < liveWithServer; }));
  });
  EXPECT_EQ(serverClosed, std::vector<NetErrorCode>{10022});
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_TRUE(exchanges.back()->closed);
  EXPECT_EQ(exchanges.back()->closeCode, 0u);
}

TEST_F(HttpServerConnectionTest, EveryStopLetsTheListenSocketsHoldGo) {
  using StopCall = void (IHTTPServerSocket::*)();
  for (StopCall stop : {&IHTTPServerSocket::Stop, &IHTTPServerSocket::StopWaiting,
                        &IHTTPServerSocket::StopGracefully}) {
    ListenResult listening = TcpListen(test::Loopback4());
    ASSERT_EQ(listening.code, 0u);
    InterfacePtr<IHTTPServerSocket> other = CreateHttpServer(listening.listener, nullptr);
    auto* otherServer = static_cast<HttpServer*>(other.Get());
    EXPECT_TRUE(otherServer->HeldByListenSocket());
    ((*other).*stop)();
    EXPECT_FALSE(otherServer->HeldByListenSocket());
  }
}

}  // namespace
}  // namespace bh
