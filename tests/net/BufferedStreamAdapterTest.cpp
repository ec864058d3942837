#include "net/stream/BufferedStreamAdapter.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/lifetime/LiveObjectCount.h"
#include "net/socket/TcpSocket.h"
#include "tests/net/FakeConnection.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

using test::FakeConnection;

// A stream user that keeps what it receives and logs its calls.
class StreamUser final : public IStrmSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId
               ? static_cast<IStrmSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override {
    log.push_back("closed:" + std::to_string(code));
    if (onClosed) onClosed(code);
  }
  void OnReceived(std::string&& bytes) override {
    received.push_back(bytes);
    if (onReceived) onReceived(received.back());
  }
  void OnWritable() override { log.push_back("writable"); }
  uint32_t PendingOutputBytes() override { return pending; }

  std::vector<std::string> received;
  std::vector<std::string> log;
  uint32_t pending = 0;
  std::function<void(const std::string&)> onReceived;
  std::function<void(NetErrorCode)> onClosed;
};

class BufferedStreamAdapterTest : public test::NetLoopTest {
 protected:
  BufferedStreamAdapterTest() {
    connection = FakeConnection::Make(&fake);
    stream = WrapObject(connection);
    stream->SetUser(&user);
  }

  FakeConnection* fake = nullptr;
  InterfacePtr<IBufferedSocket> connection;
  InterfacePtr<IStrmSocket> stream;
  StreamUser user;
};

TEST_F(BufferedStreamAdapterTest, EachChunkTheConnectionGivesIsDeliveredInOrder) {
  fake->pieces = {"ab", "cde", "f"};
  fake->RaiseReadable();
  EXPECT_EQ(user.received, (std::vector<std::string>{"ab", "cde", "f"}));
  // Asked without a limit of its own; the empty answer ends the drain.
  EXPECT_EQ(fake->limits, (std::vector<uint32_t>(4, 0xFFFFFFFFu)));
}

TEST_F(BufferedStreamAdapterTest, ClosingInsideOnReceivedStopsTheDrain) {
  fake->pieces = {"one", "two"};
  user.onReceived = [&](const std::string&) { stream->Close(); };
  fake->RaiseReadable();
  EXPECT_EQ(user.received, (std::vector<std::string>{"one"}));
  EXPECT_EQ(fake->closes, 1);
  EXPECT_EQ(stream->GetUser(), nullptr);
  EXPECT_EQ(stream->GetLocalAddress(), "");
}

TEST_F(BufferedStreamAdapterTest, DroppingTheLastReferenceInsideOnReceivedWaitsForTheDrainToEnd) {
  const uint64_t live = GetLiveObjectCount();
  fake->pieces = {"one", "two"};
  user.onReceived = [&](const std::string& bytes) {
    if (bytes == "one") stream = nullptr;
  };
  fake->RaiseReadable();
  EXPECT_EQ(user.received, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(fake->closes, 1);  // the adapter went, closing its connection
  EXPECT_EQ(GetLiveObjectCount(), live - 1);
  EXPECT_EQ(fake->User(), nullptr);
}

TEST_F(BufferedStreamAdapterTest, TheConnectionsEndReachesTheUserAndClosesTheAdapter) {
  fake->RaiseClosed(neterr::kTimedOut);
  EXPECT_EQ(user.log, (std::vector<std::string>{"closed:10060"}));
  EXPECT_EQ(stream->GetUser(), nullptr);
  EXPECT_FALSE(static_cast<BufferedStreamAdapter*>(stream.Get())->IsOpen());
  EXPECT_EQ(fake->closes, 0);
  // Without a connection every property answer is empty.
  IProp* props = CastTo<IProp>(stream.Get());
  EXPECT_TRUE(props->Get(Value(FakeConnection::kOwnKey)).IsEmpty());
  EXPECT_TRUE(props->Set(Value(FakeConnection::kOwnKey), Value(1)).IsEmpty());
  EXPECT_TRUE(props->GetRef(Value(FakeConnection::kOwnKey)).IsEmpty());
  int visits = 0;
  props->ForEach(0, [&](const Value&, const Value&) { ++visits; });
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(stream->Send("kept"), "kept");
  stream->RequestWritable();
  EXPECT_EQ(fake->writableRequests, 0);
}

TEST_F(BufferedStreamAdapterTest, OperationsPropertiesAndUserCallsPassThrough) {
  fake->sendRoom = 3;
  EXPECT_EQ(stream->Send("abcdef"), "def");
  EXPECT_EQ(fake->sent, "abc");
  stream->RequestWritable();
  EXPECT_EQ(fake->writableRequests, 1);
  EXPECT_EQ(stream->GetLocalAddress(), "local-");
  EXPECT_EQ(stream->GetRemoteAddress(), "remote");
  fake->RaiseWritable();
  EXPECT_EQ(user.log, (std::vector<std::string>{"writable"}));
  user.pending = 17;
  EXPECT_EQ(fake->AskPendingOutput(), 17u);

  IProp* props = CastTo<IProp>(stream.Get());
  EXPECT_TRUE(props->Set(Value(FakeConnection::kOwnKey), Value("x")).IsEmpty());
  EXPECT_EQ(props->Get(Value(FakeConnection::kOwnKey)), Value("x"));
  EXPECT_EQ(props->GetRef(Value(FakeConnection::kOwnKey)), Value("x"));

  // The same user twice changes nothing; null clears it.
  stream->SetUser(&user);
  EXPECT_EQ(stream->GetUser(), static_cast<ISocketUser*>(&user));
  stream->SetUser(nullptr);
  EXPECT_EQ(stream->GetUser(), nullptr);
  fake->pieces = {"unread"};
  fake->RaiseReadable();
  EXPECT_TRUE(user.received.empty());
  EXPECT_EQ(fake->pieces.size(), 1u);  // left in the connection, not lost

  EXPECT_NE(CastTo<ISocket>(stream.Get()), nullptr);
  EXPECT_EQ(stream->Cast(IBufferedSocket::kId), nullptr);
  stream->Close();
  stream->Close();
  EXPECT_EQ(fake->closes, 1);
}

TEST_F(BufferedStreamAdapterTest, AnEchoOverLoopbackThroughARealConnection) {
  test::PlainListener listener;
  std::thread peer([&] {
    test::Fd c = listener.Accept();
    const std::string got = test::ReadCount(c.Get(), 11);
    test::WriteAll(c.Get(), got);
  });
  InterfacePtr<IStrmSocket> tcpStream;
  StreamUser echoUser;
  std::string echoed;
  echoUser.onReceived = [&](const std::string& bytes) { echoed += bytes; };
  echoUser.onClosed = [&](NetErrorCode) { Quit(); };
  TcpConnect("", listener.address, [&](InterfacePtr<IBufferedSocket> s, NetErrorCode c) {
    ASSERT_EQ(c, 0u);
    tcpStream = WrapObject(s);
    tcpStream->SetUser(&echoUser);
    EXPECT_EQ(tcpStream->Send("hello world"), "");
    EXPECT_EQ(CastTo<IProp>(tcpStream.Get())->Get(Value(TcpSocket::kSendBufSizeKey)), Value(32768u));
  });
  RunLoop();
  peer.join();
  EXPECT_EQ(echoed, "hello world");
  EXPECT_EQ(echoUser.log.back(), "closed:0");
}

}  // namespace
}  // namespace bh
