#include "net/socket/TcpSocket.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/lifetime/LiveObjectCount.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

using test::Fd;
using test::LoggingBufferedUser;

// A connected pair: `socket` from TcpConnect, `peer` the accepted end.
struct ConnectedPair {
  InterfacePtr<IBufferedSocket> socket;
  Fd peer;
};

class TcpSocketTest : public test::NetLoopTest {
 protected:
  ConnectedPair Connect(test::PlainListener& listener) {
    ConnectedPair pair;
    TcpConnect("", listener.address, [&](InterfacePtr<IBufferedSocket> s, NetErrorCode) {
      pair.socket = s;
      Quit();
    });
    RunLoop();
    pair.peer = listener.Accept();
    return pair;
  }
};

TEST_F(TcpSocketTest, ARefusedConnectionCompletesOnceWithNullAnd10061) {
  const uint64_t liveBefore = GetLiveObjectCount();
  int calls = 0;
  NetErrorCode code = 0;
  bool gotSocket = true;
  AbortCallable abort = TcpConnect("", test::ClosedLoopbackPort(), [&](InterfacePtr<IBufferedSocket> s, NetErrorCode c) {
    ++calls;
    code = c;
    gotSocket = static_cast<bool>(s);
    // Let anything else queued for the network run before the loop ends.
    Soon([&] { Quit(); });
  });
  EXPECT_EQ(calls, 0) << "the completion must not run inside TcpConnect";
  RunLoop();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(code, neterr::kConnectionRefused);
  EXPECT_FALSE(gotSocket);
  abort();  // after the completion: nothing
  abort = nullptr;
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
  EXPECT_FALSE(SocketEventThread::SocketsBusyCheck());
}

TEST_F(TcpSocketTest, AConnectionHearsWritableThenDataThenTheOrderlyClose) {
  test::PlainListener listener;
  std::thread peer([&] {
    Fd connection = listener.Accept();
    if (test::ReadCount(connection.Get(), 5) == "hello") test::WriteAll(connection.Get(), "world");
    // Closing at once: our user must still read "world" before the end.
  });
  InterfacePtr<IBufferedSocket> socket;
  LoggingBufferedUser user;
  std::string received;
  user.hook = [&](const std::string& event) {
    if (event == "writable" && user.events.size() == 1) {
      EXPECT_EQ(socket->Send("hello", 1000), "");
    } else if (event == "readable") {
      for (std::string bytes; !(bytes = socket->Receive(65536)).empty();) received += bytes;
    } else if (event.rfind("closed", 0) == 0) {
      Quit();
    }
  };
  AbortCallable abort = TcpConnect("", listener.address, [&](InterfacePtr<IBufferedSocket> s, NetErrorCode c) {
    ASSERT_EQ(c, 0u);
    socket = s;
    EXPECT_EQ(PackedPort(socket->GetRemoteAddress()), PackedPort(listener.address));
    EXPECT_TRUE(IsLoopbackAddress(socket->GetLocalAddress()));
    socket->SetUser(&user);
  });
  RunLoop();
  peer.join();
  EXPECT_EQ(received, "world");
  ASSERT_FALSE(user.events.empty());
  EXPECT_EQ(user.events.front(), "writable");
  EXPECT_EQ(user.events.back(), "closed:0");
  EXPECT_EQ(std::count(user.events.begin(), user.events.end(), "closed:0"), 1);
  // Finished: the handle is gone and the socket answers its empty results.
  EXPECT_EQ(socket->Receive(100), "");
  EXPECT_EQ(socket->Send("x", 100), "x");
  EXPECT_EQ(socket->GetRemoteAddress(), "");
  EXPECT_EQ(socket->SendChunkSize(), 0u);
}

TEST_F(TcpSocketTest, AbortingAnOpenAttemptClosesItAndTheCompletionNeverRuns) {
  test::PlainListener listener;
  const uint64_t liveBefore = GetLiveObjectCount();
  int calls = 0;
  AbortCallable abort = TcpConnect("", listener.address, [&](InterfacePtr<IBufferedSocket>, NetErrorCode) { ++calls; });
  AbortCallable copy = abort;
  abort();
  abort();
  copy();
  EXPECT_FALSE(SocketEventThread::SocketsBusyCheck());
  Soon([&] { Soon([&] { Quit(); }); });
  RunLoop();
  EXPECT_EQ(calls, 0);
  abort = nullptr;
  copy = nullptr;
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

TEST_F(TcpSocketTest, AbortingBeforeAFailureReportRunsWithdrawsIt) {
  int calls = 0;
  NetErrorCode code = 0;
  auto completion = [&](InterfacePtr<IBufferedSocket>, NetErrorCode c) {
    ++calls;
    code = c;
  };
  // An address of no family fails before a socket is made.
  AbortCallable withdrawn = TcpConnect("", "", completion);
  AbortCallable reported = TcpConnect("", "", completion);
  withdrawn();
  Soon([&] { Quit(); });
  RunLoop();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(code, neterr::kInvalidArgument);
  reported();  // after the report ran: nothing
  EXPECT_EQ(calls, 1);
}

TEST_F(TcpSocketTest, DroppingTheAbortCallableStillCompletes) {
  test::PlainListener listener;
  InterfacePtr<IBufferedSocket> socket;
  TcpConnect("", listener.address, [&](InterfacePtr<IBufferedSocket> s, NetErrorCode c) {
    EXPECT_EQ(c, 0u);
    socket = s;
    Quit();
  });
  RunLoop();
  ASSERT_TRUE(socket);
  socket->Close();
}

TEST_F(TcpSocketTest, ASendThatWouldBlockReturnsEverythingUntilTheUserHearsWritable) {
  test::PlainListener listener;
  ConnectedPair pair = Connect(listener);
  ASSERT_TRUE(pair.socket && pair.peer);
  LoggingBufferedUser user;
  pair.socket->SetUser(&user);

  // More than the buffers take: part goes, the rest comes back.
  const std::string big(4 << 20, 'b');
  std::string rest = pair.socket->Send(std::string(big), 0xFFFFFFFFu);
  ASSERT_FALSE(rest.empty());
  ASSERT_LT(rest.size(), big.size());
  const size_t taken = big.size() - rest.size();
  EXPECT_EQ(rest, big.substr(taken));
  // Sooner or later a send meets a full buffer; from then on everything
  // comes back, until the user hears OnWritable.
  size_t sent = taken;
  for (int i = 0; i < 1000 && !rest.empty(); ++i) {
    const size_t offered = rest.size();
    std::string back = pair.socket->Send(std::move(rest), 0xFFFFFFFFu);
    const bool blocked = back.size() == offered;
    sent += offered - back.size();
    rest = std::move(back);
    if (blocked) break;
  }
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(pair.socket->Send(std::string(rest), 0xFFFFFFFFu), rest);
  EXPECT_EQ(pair.socket->Send("x", 1), "x");

  // A larger buffer from here on: with one 64 KiB loopback segment filling
  // the default, every round would wait for the peer's delayed ack.
  pair.socket->SetSendBufferSize(1 << 20);
  std::thread drain([&] { test::ReadCount(pair.peer.Get(), big.size()); });
  user.hook = [&](const std::string& event) {
    if (event != "writable") return;
    // Offer until everything went or a send would block (a partial send
    // alone brings no further OnWritable).
    for (int i = 0; i < 1000 && sent < big.size(); ++i) {
      const std::string piece = big.substr(sent, 262144);
      const size_t progress = piece.size() - pair.socket->Send(std::string(piece), 0xFFFFFFFFu).size();
      sent += progress;
      if (progress == 0) return;
    }
    if (sent == big.size()) Quit();
  };
  // The announcement of the new connection is the first writable.
  RunLoop();
  drain.join();
  EXPECT_EQ(sent, big.size());
  // A limit below the size offers only that much.
  EXPECT_EQ(pair.socket->Send("abcdef", 2), "cdef");
  pair.socket->Close();
}

TEST_F(TcpSocketTest, ReceiveAfterThePeerClosedIsEmptyAndTheUserHearsClosedZero) {
  test::PlainListener listener;
  ConnectedPair pair = Connect(listener);
  ASSERT_TRUE(pair.socket && pair.peer);
  test::WriteAll(pair.peer.Get(), "0123456789abcdef");
  pair.peer.Reset();
  LoggingBufferedUser user;
  pair.socket->SetUser(&user);
  std::string received;
  std::string afterEnd = "unset";
  user.hook = [&](const std::string& event) {
    if (event == "readable") {
      // Small limits take the data in pieces; the end follows it.
      for (std::string bytes; !(bytes = pair.socket->Receive(5)).empty();) received += bytes;
      afterEnd = pair.socket->Receive(100);
    } else if (event == "closed:0") {
      Quit();
    }
  };
  RunLoop();
  EXPECT_EQ(received, "0123456789abcdef");
  EXPECT_EQ(afterEnd, "");
  EXPECT_EQ(user.events.back(), "closed:0");
}

// An accepted connection is watched edge-triggered. Taking one small piece
// per readable leaves data behind, which is reported again; data that comes
// after a receive emptied the socket is reported too; and the peer's close
// still comes once, after the data.
TEST_F(TcpSocketTest, AnAcceptedConnectionHearsReadableForDataLeftBehindAndForLaterData) {
  test::PlainListener listener;
  test::Fd client = test::ConnectBlocking(listener.address);
  test::Fd accepted = listener.Accept();
  ASSERT_TRUE(client && accepted);
  ASSERT_EQ(fcntl(accepted.Get(), F_SETFL, O_NONBLOCK), 0);
  InterfacePtr<IBufferedSocket> socket = TcpSocket::Accepted(accepted.Release());
  LoggingBufferedUser user;
  socket->SetUser(&user);
  test::WriteAll(client.Get(), "0123456789abcdef");
  std::string received;
  int readable = 0;
  user.hook = [&](const std::string& event) {
    if (event == "readable") {
      ++readable;
      received += socket->Receive(5);
      if (received == "0123456789abcdef") {
        // Emptied: the next bytes come with a readable of their own.
        EXPECT_EQ(socket->Receive(100), "");
        test::WriteAll(client.Get(), "more");
      } else if (received == "0123456789abcdefmore") {
        client.Reset();
      }
    } else if (event.rfind("closed", 0) == 0) {
      Quit();
    }
  };
  RunLoop();
  EXPECT_EQ(received, "0123456789abcdefmore");
  EXPECT_GE(readable, 5);
  EXPECT_EQ(user.events.back(), "closed:0");
  EXPECT_EQ(std::count(user.events.begin(), user.events.end(), "closed:0"), 1);
  socket->Close();
}

// An accepted connection may have its bytes taken off the socket before
// its user asks. Whatever the sizes of the receives, the user gets every
// byte once and in order, learns of waiting bytes from BytesAvailable, and
// hears the peer's close once, after the last byte.
TEST_F(TcpSocketTest, AnAcceptedConnectionGetsEveryByteInOrderBeforeTheClose) {
  std::string payload;
  for (uint32_t i = 0; payload.size() < 100000; ++i) payload += std::to_string(i) + ",";
  for (const uint32_t limit : {5u, 7000u, 16384u, 65536u}) {
    SCOPED_TRACE(limit);
    test::PlainListener listener;
    test::Fd client = test::ConnectBlocking(listener.address);
    test::Fd accepted = listener.Accept();
    ASSERT_TRUE(client && accepted);
    ASSERT_EQ(fcntl(accepted.Get(), F_SETFL, O_NONBLOCK), 0);
    InterfacePtr<IBufferedSocket> socket = TcpSocket::Accepted(accepted.Release());
    LoggingBufferedUser user;
    socket->SetUser(&user);
    std::thread writer([&] {
      test::WriteAll(client.Get(), payload);
      client.Reset();
    });
    std::string received;
    bool sawAvailable = false;
    user.hook = [&](const std::string& event) {
      if (event == "readable") {
        if (!sawAvailable && socket->BytesAvailable() != 0) sawAvailable = true;
        // At most a few pieces a turn: the rest must be reported again.
        for (int i = 0; i < 3; ++i) {
          std::string bytes = socket->Receive(limit);
          if (bytes.empty()) break;
          received += bytes;
        }
      } else if (event.rfind("closed", 0) == 0) {
        Quit();
      }
    };
    RunLoop();
    writer.join();
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);
    EXPECT_TRUE(sawAvailable);
    EXPECT_EQ(user.events.back(), "closed:0");
    EXPECT_EQ(std::count(user.events.begin(), user.events.end(), "closed:0"), 1);
    socket->Close();
  }
}

TEST_F(TcpSocketTest, BufferSizesAndProperties) {
  test::PlainListener listener;
  ConnectedPair pair = Connect(listener);
  ASSERT_TRUE(pair.socket);
  IBufferedSocket& s = *pair.socket;
  IProp* props = CastTo<IProp>(pair.socket.Get());
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(s.GetSendBufferSize(), 32768u);
  EXPECT_EQ(s.GetReceiveBufferSize(), 65536u);
  EXPECT_EQ(s.SendChunkSize(), 24576u);
  s.SetSendBufferSize(1000);
  EXPECT_EQ(s.GetSendBufferSize(), 4096u);
  s.SetReceiveBufferSize(10000000);
  EXPECT_EQ(s.GetReceiveBufferSize(), 8192000u);
  EXPECT_EQ(props->Set(Value(TcpSocket::kRecvBufSizeKey), Value(1000)), Value(8192000u));
  EXPECT_EQ(s.GetReceiveBufferSize(), 1000u);
  EXPECT_EQ(props->Get(Value(uint64_t(TcpSocket::kRecvBufSizeKey))), Value(1000u));
  EXPECT_EQ(props->Get(Value(TcpSocket::kSendBufSizeKey)), Value(4096u));

  int visits = 0;
  props->ForEach(0, [&](const Value&, const Value&) { ++visits; });
  EXPECT_EQ(visits, 0);
  EXPECT_TRUE(props->Set(Value(TcpSocket::kDataKey), Value("payload")).IsEmpty());
  EXPECT_EQ(props->Get(Value(TcpSocket::kDataKey)), Value("payload"));
  EXPECT_EQ(props->GetRef(Value(TcpSocket::kDataKey)), Value("payload"));
  props->ForEach(0, [&](const Value& key, const Value& value) {
    ++visits;
    EXPECT_EQ(key, Value(TcpSocket::kDataKey));
    EXPECT_EQ(value, Value("payload"));
  });
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(props->Set(Value(TcpSocket::kDataKey), Value(7)), Value("payload"));
  EXPECT_TRUE(props->Get(Value("data")).IsEmpty());
  EXPECT_TRUE(props->Get(Value(12345u)).IsEmpty());
  EXPECT_TRUE(props->Set(Value(12345u), Value(1)).IsEmpty());

  EXPECT_NE(CastTo<ISocket>(pair.socket.Get()), nullptr);
  EXPECT_NE(CastTo<IObj>(pair.socket.Get()), nullptr);
  EXPECT_EQ(pair.socket->Cast(IStrmSocket::kId), nullptr);
  s.Close();
  EXPECT_EQ(s.BytesAvailable(), 0u);
  EXPECT_EQ(s.SendChunkSize(), 0u);
  EXPECT_EQ(s.Receive(10), "");
}

TEST_F(TcpSocketTest, AFailedRegistrationClosesTheDescriptorOnceOnly) {
  // epoll refuses a plain file, so registering this "connection" fails.
  const int first = memfd_create("first", MFD_CLOEXEC);
  ASSERT_GE(first, 0);
  LoggingBufferedUser user;
  InterfacePtr<IBufferedSocket> socket = TcpSocket::Accepted(first);
  socket->SetUser(&user);
  // Whatever opens next must not be touched by the failed socket: were the
  // first descriptor closed already, this one would get its number.
  Fd second(memfd_create("second", MFD_CLOEXEC));
  ASSERT_TRUE(second);
  user.hook = [&](const std::string& event) {
    if (event.rfind("closed", 0) == 0) Quit();
  };
  RunLoop();
  EXPECT_EQ(user.Joined(), "closed:10050");
  EXPECT_FALSE(test::IsOpenDescriptor(first));
  EXPECT_TRUE(test::IsOpenDescriptor(second.Get()));
  socket = nullptr;
  EXPECT_TRUE(test::IsOpenDescriptor(second.Get()));
}

TEST_F(TcpSocketTest, ConnectsOverIpv6Loopback) {
  test::PlainListener listener(test::Loopback6());
  if (listener.address.empty()) GTEST_SKIP() << "no IPv6 loopback here";
  NetErrorCode code = 1;
  InterfacePtr<IBufferedSocket> socket;
  TcpConnect(test::Loopback6(), listener.address, [&](InterfacePtr<IBufferedSocket> s, NetErrorCode c) {
    code = c;
    socket = s;
    Quit();
  });
  RunLoop();
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(socket);
  EXPECT_EQ(AddressToString(socket->GetLocalAddress()), "::1");
  EXPECT_EQ(socket->GetRemoteAddress(), listener.address);
  socket->Close();
}

}  // namespace
}  // namespace bh
