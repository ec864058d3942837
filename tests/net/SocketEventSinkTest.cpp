#include "net/socket/SocketEventSink.h"

#include <gtest/gtest.h>

#include "core/lifetime/LiveObjectCount.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "tests/core/CountedProbe.h"
#include "tests/net/FakeConnection.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

using test::FakeConnection;

// An owner of two stream sinks, as a class that relays between two
// connections holds them.
class Relay {
 public:
  using Sink = SocketEventSink<Relay, IStrmSocket>;

  void OnSocketClosed(Sink& sink, NetErrorCode code) { Note(sink, "closed:" + std::to_string(code)); }
  void OnSocketReceived(Sink& sink, std::string&& bytes) { Note(sink, "received:" + bytes); }
  void OnSocketWritable(Sink& sink) { Note(sink, "writable"); }
  uint32_t SocketPendingOutput(Sink& sink) { return &sink == &first ? 1 : 2; }

  std::vector<std::string> log;
  Sink first{*this};
  Sink second{*this};

 private:
  void Note(Sink& sink, const std::string& what) { log.push_back((&sink == &first ? "1:" : "2:") + what); }
};

// An owner of a pull-style sink.
class Reader {
 public:
  using Sink = SocketEventSink<Reader, IBufferedSocket>;
  void OnSocketClosed(Sink&, NetErrorCode code) { log.push_back("closed:" + std::to_string(code)); }
  void OnSocketReadable(Sink& s) { log.push_back("readable:" + s.Socket()->Receive(100)); }
  void OnSocketWritable(Sink&) { log.push_back("writable"); }
  uint32_t SocketPendingOutput(Sink&) { return 5; }
  std::vector<std::string> log;
  Sink sink{*this};
};

class SocketEventSinkTest : public test::NetLoopTest {};

TEST_F(SocketEventSinkTest, EventsReachTheOwnerNamingTheSinkAndTheOwnersEndClosesEachSocketOnce) {
  const uint64_t live = GetLiveObjectCount();
  FakeConnection* a = nullptr;
  FakeConnection* b = nullptr;
  {
    Relay relay;
    relay.first.Attach(WrapObject(FakeConnection::Make(&a)));
    relay.second.Attach(WrapObject(FakeConnection::Make(&b)));
    EXPECT_EQ(GetLiveObjectCount(), live + 4);
    a->pieces = {"ping"};
    a->RaiseReadable();
    b->RaiseWritable();
    EXPECT_EQ(a->AskPendingOutput(), 1u);
    EXPECT_EQ(b->AskPendingOutput(), 2u);
    b->RaiseClosed(0);
    EXPECT_EQ(relay.log, (std::vector<std::string>{"1:received:ping", "2:writable", "2:closed:0"}));
    // The sink answers the socket-user ids and IObj, and does not count.
    ISocketUser* asUser = relay.first.Socket()->GetUser();
    ASSERT_NE(asUser, nullptr);
    EXPECT_NE(asUser->Cast(IStrmSocketUser::kId), nullptr);
    EXPECT_NE(asUser->Cast(IObj::kId), nullptr);
    EXPECT_EQ(asUser->Cast(IBufferedSocketUser::kId), nullptr);
    EXPECT_EQ(a->closes, 0);
  }
  // The relay went: the open connection was closed once, the ended one not
  // again, and everything was released.
  EXPECT_EQ(GetLiveObjectCount(), live);
}

TEST_F(SocketEventSinkTest, AttachReplacesAndTakeHandsTheSocketOverWithoutClosingIt) {
  Reader reader;
  FakeConnection* a = nullptr;
  FakeConnection* b = nullptr;
  InterfacePtr<IBufferedSocket> first = FakeConnection::Make(&a);
  reader.sink.Attach(first);
  EXPECT_EQ(a->User(), static_cast<IBufferedSocketUser*>(&reader.sink));
  a->pieces = {"data"};
  a->RaiseReadable();
  a->RaiseWritable();
  EXPECT_EQ(a->AskPendingOutput(), 5u);
  reader.sink.Attach(FakeConnection::Make(&b));
  EXPECT_EQ(a->closes, 1);
  EXPECT_EQ(a->User(), nullptr);
  InterfacePtr<IBufferedSocket> taken = reader.sink.Take();
  EXPECT_FALSE(reader.sink);
  EXPECT_EQ(b->closes, 0);
  EXPECT_EQ(b->User(), nullptr);
  EXPECT_EQ(reader.log, (std::vector<std::string>{"readable:data", "writable"}));
}

// An owner that is itself counted, as an adapter between a socket and the
// socket's user is.
class CountedReader {
 public:
  using Sink = SocketEventSink<CountedReader, IBufferedSocket>;
  void OnSocketClosed(Sink&, NetErrorCode code) { log.push_back("closed:" + std::to_string(code)); }
  void OnSocketReadable(Sink&) {}
  void OnSocketWritable(Sink&) {}
  uint32_t SocketPendingOutput(Sink&) { return 0; }
  std::vector<std::string> log;
  test::Probe identity;
  CountedSocketEventSink<CountedReader, IBufferedSocket> sink{*this, *identity.Identity()};
};

TEST_F(SocketEventSinkTest, ACountedSinksReferencesAreItsOwnersAndDropLetsAClosedSocketGoSilently) {
  CountedReader reader;
  FakeConnection* a = nullptr;
  reader.sink.Attach(FakeConnection::Make(&a));
  {
    // Whoever holds the socket's user holds the owner.
    InterfacePtr<IObj> user(a->User());
    EXPECT_EQ(reader.identity.count, 1);
  }
  EXPECT_EQ(reader.identity.count, 0);
  EXPECT_EQ(reader.identity.log, "+-");
  a->RaiseClosed(10054);
  InterfacePtr<IBufferedSocket> dropped = reader.sink.Drop();
  EXPECT_FALSE(reader.sink);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(a->closes, 0);
  EXPECT_EQ(reader.log, (std::vector<std::string>{"closed:10054"}));
}

}  // namespace
}  // namespace bh
