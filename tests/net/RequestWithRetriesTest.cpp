#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/socket/RequestWithRetries.h"
#include "net/socket/TcpSocket.h"
#include "net/socket/UdpSocket.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

// A bound, non-blocking loopback datagram peer.
struct Peer {
  test::Fd fd{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  PackedAddress address;
  Peer() {
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    ToSockaddr(test::Loopback4(), buffer, &length);
    bind(fd.Get(), reinterpret_cast<sockaddr*>(&buffer), length);
    length = sizeof buffer;
    getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&buffer), &length);
    address = FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), length);
  }
  // Datagrams received so far; answers the last one's sender with `reply`.
  std::vector<std::string> Drain(const std::string& reply = {}) {
    std::vector<std::string> got;
    char data[2048];
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    for (int i = 0; i < 100; ++i) {
      const ssize_t n = recvfrom(fd.Get(), data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) break;
      got.emplace_back(data, size_t(n));
    }
    if (!got.empty() && !reply.empty()) sendto(fd.Get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    return got;
  }
};

class RequestWithRetriesTest : public test::NetLoopTest {
 protected:
  InterfacePtr<IMessageSocket> Connect() {
    auto opened = UdpConnect(PackedAddress(), peer.address);
    EXPECT_EQ(opened.code, 0u);
    return std::move(opened.socket);
  }
  Peer peer;
  std::vector<std::string> replies;
  std::vector<size_t> sent;
};

constexpr NetErrorCode kTimedOut = neterr::kTimedOut;

TEST_F(RequestWithRetriesTest, EveryAttemptIsSentThenItTimesOut) {
  InterfacePtr<IMessageSocket> socket = Connect();
  IMessageSocket* raw = socket.Get();
  InterfacePtr<IMessageSocket> watch = socket;
  const std::vector<uint32_t> delays = {1200, 3500};
  RequestWithRetries(
      std::move(socket), "ask", delays, kTimedOut,
      [&](size_t n) {
        sent.push_back(n);
        // Let the attempt's delay pass once the request is out.
        const uint32_t delay = delays[sent.size() - 1];
        Soon([this, delay] { clock->AdvanceMilliseconds(delay); });
      },
      [&](std::string data, NetErrorCode code) {
        replies.push_back(data + ":" + std::to_string(code));
        EXPECT_FALSE(raw->GetLocalAddress().empty()) << "the failure is heard before the socket closes";
        EXPECT_EQ(raw->GetUser(), nullptr);
        Quit();
        return std::string();
      });
  RunLoop();
  EXPECT_EQ(sent, (std::vector<size_t>{3, 3}));
  EXPECT_EQ(replies, (std::vector<std::string>{":" + std::to_string(kTimedOut)}));
  EXPECT_EQ(peer.Drain(), (std::vector<std::string>{"ask", "ask"}));
  EXPECT_TRUE(raw->GetLocalAddress().empty()) << "the exchange closed its socket";
}

TEST_F(RequestWithRetriesTest, WrongAnswersAreSkippedAndTheRightOneEndsIt) {
  int attempts = 0;
  RequestWithRetries(
      Connect(), "ask", {1000, 1000, 1000}, kTimedOut,
      [&](size_t) {
        ++attempts;
        Soon([this, attempts] {
          // The first attempt gets a wrong answer, the second the right one.
          ASSERT_FALSE(peer.Drain(attempts == 1 ? "noise" : "answer").empty());
        });
      },
      [&](std::string data, NetErrorCode code) {
        replies.push_back(data + ":" + std::to_string(code));
        if (data == "noise") {
          // Not ours: keep waiting, and let the next attempt begin.
          Soon([this] { clock->AdvanceMilliseconds(1000); });
          return data;
        }
        Quit();
        return std::string();
      });
  RunLoop();
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(replies, (std::vector<std::string>{"noise:0", "answer:0"}));
  EXPECT_EQ(app.TimedTaskCount(), 0u) << "the timer went with the exchange";
}

TEST_F(RequestWithRetriesTest, NoDelaysAnswersFromAPostedTask) {
  InterfacePtr<IMessageSocket> socket = Connect();
  RequestWithRetries(socket, "ask", {}, kTimedOut, nullptr, [&](std::string data, NetErrorCode code) {
    replies.push_back(data + ":" + std::to_string(code));
    Quit();
    return std::string();
  });
  EXPECT_TRUE(replies.empty());
  RunLoop();
  EXPECT_EQ(replies.size(), 1u);
  EXPECT_FALSE(socket->GetLocalAddress().empty()) << "the caller's socket is untouched";
  EXPECT_TRUE(peer.Drain().empty());
}

TEST_F(RequestWithRetriesTest, CancelledExchangeIsSilentAndClosesTheSocket) {
  InterfacePtr<IMessageSocket> socket = Connect();
  InterfacePtr<IMessageSocket> watch = socket;
  std::function<void()> cancel;
  cancel = RequestWithRetries(
      std::move(socket), "ask", {1000}, kTimedOut,
      [&](size_t) {
        Soon([&] {
          cancel();
          clock->AdvanceMilliseconds(5000);
          Soon([this] { Quit(); });
        });
      },
      [&](std::string data, NetErrorCode) {
        replies.push_back(data);
        return std::string();
      });
  RunLoop();
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(watch->GetLocalAddress().empty());
  EXPECT_EQ(watch->GetUser(), nullptr);
}

// The byte-stream forms over a loopback TCP connection to a plain peer.
class StreamRequestWithRetriesTest : public test::NetLoopTest {
 protected:
  // Connects, accepts the peer's end and runs `begin` with the connection.
  void WithConnection(std::function<void(InterfacePtr<IBufferedSocket>)> begin) {
    TcpConnect(PackedAddress(), listener.address,
               [this, begin = std::move(begin)](InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
                 ASSERT_EQ(code, 0u);
                 peer = listener.Accept();
                 ASSERT_TRUE(peer);
                 begin(std::move(connection));
               });
  }
  RetryReplyCallback Record(std::function<std::string(const std::string&)> decide) {
    return [this, decide = std::move(decide)](std::string data, NetErrorCode code) {
      replies.push_back(data + ":" + std::to_string(code));
      return decide(data);
    };
  }

  test::PlainListener listener;
  test::Fd peer;
  std::vector<std::string> replies;
  std::vector<size_t> sent;
};

TEST_F(StreamRequestWithRetriesTest, PullFormAsksForEachAttemptAndJoinsAnAnswerInFragments) {
  int attempts = 0;
  WithConnection([&](InterfacePtr<IBufferedSocket> connection) {
    BufferedRequestWithRetries(
        std::move(connection), [&] { return "ask" + std::to_string(++attempts); }, {1000, 1000, 1000},
        neterr::kTimedOut,
        [&](size_t n) {
          sent.push_back(n);
          if (sent.size() == 1) {
            // No answer to the first attempt: its delay passes.
            Soon([this] { clock->AdvanceMilliseconds(1000); });
            return;
          }
          EXPECT_EQ(test::ReadCount(peer.Get(), 8), "ask1ask2");
          ASSERT_TRUE(test::WriteAll(peer.Get(), "ans"));
        },
        Record([&](const std::string& data) -> std::string {
          if (data == "ans") {
            // Not whole yet: keep it, and let the rest come.
            Soon([this] { ASSERT_TRUE(test::WriteAll(peer.Get(), "wer")); });
            return data;
          }
          Quit();
          return {};
        }));
  });
  RunLoop();
  EXPECT_EQ(sent, (std::vector<size_t>{4, 4}));
  EXPECT_EQ(replies, (std::vector<std::string>{"ans:0", "answer:0"}));
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(app.TimedTaskCount(), 0u) << "the timer went with the exchange";
  EXPECT_EQ(test::ReadCount(peer.Get(), 1), "") << "the exchange closed the connection";
}

TEST_F(StreamRequestWithRetriesTest, PushFormHearsTheStreamsEndBeforeAnAnswer) {
  InterfacePtr<IStrmSocket> watch;
  WithConnection([&](InterfacePtr<IBufferedSocket> connection) {
    watch = WrapObject(std::move(connection));
    StreamRequestWithRetries(
        watch, "ask", {1000}, neterr::kTimedOut,
        [&](size_t n) {
          sent.push_back(n);
          EXPECT_EQ(test::ReadCount(peer.Get(), 3), "ask");
          ASSERT_TRUE(test::WriteAll(peer.Get(), "part"));
          peer.Reset();
        },
        Record([&](const std::string& data) -> std::string {
          if (data.empty()) Quit();
          return data;  // never the whole answer
        }));
  });
  RunLoop();
  EXPECT_EQ(sent, (std::vector<size_t>{3}));
  EXPECT_EQ(replies, (std::vector<std::string>{"part:0", ":0"}));
  EXPECT_EQ(app.TimedTaskCount(), 0u);
  EXPECT_EQ(watch->GetUser(), nullptr);
}

TEST_F(StreamRequestWithRetriesTest, EveryFormWithoutDelaysLeavesTheSocketAlone) {
  InterfacePtr<IStrmSocket> stream;
  WithConnection([&](InterfacePtr<IBufferedSocket> connection) {
    auto reply = Record([&](const std::string&) -> std::string {
      if (replies.size() == 2) Quit();
      return {};
    });
    BufferedRequestWithRetries(connection, [] { return std::string("x"); }, {}, neterr::kTimedOut, nullptr, reply);
    stream = WrapObject(connection);
    StreamRequestWithRetries(stream, "x", {}, neterr::kTimedOut, nullptr, reply);
    EXPECT_TRUE(replies.empty()) << "never inside the call";
  });
  RunLoop();
  EXPECT_EQ(replies, (std::vector<std::string>(2, ":" + std::to_string(neterr::kTimedOut))));
  ASSERT_TRUE(stream);
  EXPECT_FALSE(stream->GetLocalAddress().empty()) << "both sockets still open";
  EXPECT_EQ(stream->GetUser(), nullptr);
}

}  // namespace
}  // namespace bh
