// The operations on built circuits, the introduction and the circuit stream,
// against a recording circuit on the real loop with a manual clock.
#include "onion/client/ClientCircuitOps.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"
#include "net/address/PackedAddress.h"
#include "onion/OnionErrors.h"
#include "onion/client/CircuitStream.h"
#include "onion/client/HsDescriptorFetch.h"
#include "onion/client/HsIntroduction.h"
#include "onion/client/OnionAddress.h"
#include "onion/directory/DirectoryKeys.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/FakeCircuit.h"

namespace bh {
namespace {

class ClientCircuitOpsTest : public test::NetLoopTest {
 protected:
  void SetUp() override { circuit_ = test::FakeCircuit::Make(holder_); }
  void TearDown() override {
    circuit_->CloseAll(0);
    Settle();
  }
  InterfacePtr<ICircuit> Circuit() { return holder_; }

  // Runs the loop until what is posted now has run.
  void Settle() {
    Soon([this] { Soon([this] { Soon([this] { Quit(); }); }); });
    RunLoop();
  }
  // Runs `fn` on the loop, then settles.
  void OnLoopThen(std::function<void()> fn) {
    Soon(std::move(fn));
    Settle();
  }
  // Moves the clock on and runs the loop until `done` holds (bounded): the
  // timer thread hands due tasks to the loop in its own time.
  void AdvanceUntil(uint64_t ms, const std::function<bool()>& done) {
    clock->AdvanceMilliseconds(ms);
    int left = 200'000;
    std::function<void()> check = [&] {
      if (done() || --left == 0) {
        Quit();
      } else {
        Soon(check);
      }
    };
    Soon(check);
    RunLoop();
  }

  InterfacePtr<ICircuit> holder_;
  test::FakeCircuit* circuit_ = nullptr;
};

struct OpsStreamResult {
  std::optional<NetErrorCode> code;
  InterfacePtr<IStrmSocket> stream;
  StreamCompletion Completion() {
    return [this](InterfacePtr<IStrmSocket> s, NetErrorCode c) {
      stream = std::move(s);
      code = c;
    };
  }
};

TEST_F(ClientCircuitOpsTest, StreamOpeningOutcomes) {
  const struct {
    const char* name;
    uint32_t command;  // 0: the circuit ends the registration instead
    std::string body;
    NetErrorCode expected;
  } cases[] = {
      {"connected", relay::kConnected, "", 0},
      {"end without reason", relay::kEnd, "", neterr::kConnectionRefused},
      {"end timeout", relay::kEnd, "\x07", neterr::kTimedOut},
      {"end misc", relay::kEnd, "\x01", neterr::kConnectionRefused},
      {"circuit gone without code", 0, "", neterr::kConnectionReset},
      {"circuit gone with code", 0, "x", onionerr::kCircuitClosed},
  };
  for (const auto& c : cases) {
    OpsStreamResult result;
    std::function<void()> cancel;
    OnLoopThen([&] { cancel = OpenDirStream(Circuit(), result.Completion()); });
    const auto sent = circuit_->TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, relay::kBeginDir);
    EXPECT_EQ(sent[0].data, "");
    const uint16_t id = sent[0].streamId;
    OnLoopThen([&] {
      circuit_->Deliver(id, relay::kData, "early");  // before CONNECTED: not for the wait
      if (c.command != 0) {
        circuit_->Deliver(id, c.command, c.body);
      } else {
        circuit_->CloseAll(c.body.empty() ? 0 : onionerr::kCircuitClosed);
      }
    });
    ASSERT_TRUE(result.code) << c.name;
    EXPECT_EQ(*result.code, c.expected) << c.name;
    EXPECT_EQ(bool(result.stream), c.expected == 0) << c.name;
    // Only the stream's own registration is left.
    EXPECT_EQ(circuit_->HandlerCount(id), c.expected == 0 ? 1u : 0u) << c.name;
    OnLoopThen([&] { cancel(); });  // after the completion: nothing happens
    if (result.stream) OnLoopThen([&] { result.stream->Close(); });
    circuit_->TakeSent();
  }
}

TEST_F(ClientCircuitOpsTest, TimeOutsAndCancel) {
  // 55 s on a directory circuit, and the circuit is failed.
  circuit_->use = BH_ID("hsdir");
  OpsStreamResult dir;
  OnLoopThen([&] { OpenDirStream(Circuit(), dir.Completion()); });
  AdvanceUntil(25'000, [] { return true; });
  Settle();
  EXPECT_FALSE(dir.code);
  AdvanceUntil(30'001, [&] { return bool(dir.code); });
  EXPECT_EQ(dir.code, neterr::kTimedOut);
  EXPECT_EQ(circuit_->pushedErrors, std::vector<uint32_t>{neterr::kTimedOut});

  // 25 s elsewhere.
  circuit_->use = BH_ID("rend");
  OpsStreamResult onion;
  OnLoopThen([&] { OpenOnionStream(Circuit(), std::string(32, 'k'), 80, onion.Completion()); });
  AdvanceUntil(25'001, [&] { return bool(onion.code); });
  EXPECT_EQ(onion.code, neterr::kTimedOut);

  // A cancelled wait never completes: no cell reaches it, no time-out fires.
  OpsStreamResult cancelled;
  OnLoopThen([&] { OpenDirStream(Circuit(), cancelled.Completion())(); });
  const uint16_t id = circuit_->TakeSent().back().streamId;
  EXPECT_EQ(circuit_->HandlerCount(id), 0u);
  OnLoopThen([&] { circuit_->Deliver(id, relay::kConnected, ""); });
  AdvanceUntil(60'000, [] { return true; });
  Settle();
  EXPECT_FALSE(cancelled.code);
}

TEST_F(ClientCircuitOpsTest, RefusalsArePostedAndBeginBodies) {
  circuit_->nextStreamId = 0;
  OpsStreamResult noIds;
  bool returned = false;
  OnLoopThen([&] {
    OpenDirStream(Circuit(), noIds.Completion());
    returned = !noIds.code;
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(noIds.code, onionerr::kNoMoreIds);
  EXPECT_TRUE(circuit_->sent.empty());

  circuit_->nextStreamId = 5;
  for (const char* address : {"10.0.0.1", "127.0.0.1", "8.8.8.8"}) {
    OpsStreamResult refused;
    const uint16_t port = std::string(address) == "8.8.8.8" ? 0 : 80;
    OnLoopThen([&] { OpenExitStream(Circuit(), ParseAddress(address, port), refused.Completion()); });
    EXPECT_EQ(refused.code, neterr::kNetworkUnreachable) << address;
  }
  EXPECT_TRUE(circuit_->sent.empty());

  const std::string onion = OnionBeginBody(std::string(32, 'k'), 80);
  EXPECT_EQ(onion.size(), 70u);
  EXPECT_EQ(onion, OnionLabelFromKey(std::string(32, 'k')) + ".onion:80" + std::string("\0\0\0\0\x01", 5));
  EXPECT_EQ(ExitBeginBody(ParseAddress("2001:db8::1", 443)), std::string("[2001:db8::1]:443\0\0\0\0\x01", 22));
  OpsStreamResult exit;
  std::function<void()> cancelExit;
  OnLoopThen([&] { cancelExit = OpenExitStream(Circuit(), ParseAddress("2001:4860::8888", 443), exit.Completion()); });
  ASSERT_EQ(circuit_->sent.size(), 1u);
  EXPECT_EQ(circuit_->sent[0].command, relay::kBegin);
  EXPECT_EQ(circuit_->sent[0].data, ExitBeginBody(ParseAddress("2001:4860::8888", 443)));
  OnLoopThen([&] { cancelExit(); });
}

TEST_F(ClientCircuitOpsTest, RendezvousPointAndAnswer) {
  std::string cookie;
  std::optional<NetErrorCode> established;
  OnLoopThen([&] {
    EstablishRendezvous(Circuit(), [&](const std::string& c, NetErrorCode code) {
      cookie = c;
      established = code;
    });
  });
  const auto sent = circuit_->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, relay::kEstablishRendezvous);
  EXPECT_EQ(sent[0].streamId, 0);
  EXPECT_EQ(sent[0].data.size(), kRendezvousCookieSize);
  OnLoopThen([&] {
    circuit_->Deliver(0, relay::kRendezvous2, std::string(64, 'x'));  // not for this wait
    circuit_->Deliver(0, relay::kRendezvousEstablished, "");
  });
  EXPECT_EQ(established, 0u);
  EXPECT_EQ(cookie, sent[0].data);

  for (size_t size : {63u, 64u, 100u}) {
    std::optional<NetErrorCode> code;
    std::string y, auth;
    OnLoopThen([&] {
      AwaitRendezvous2(Circuit(), [&](const std::string& a, const std::string& b, NetErrorCode c) {
        y = a;
        auth = b;
        code = c;
      });
    });
    std::string body;
    for (size_t i = 0; i < size; ++i) body.push_back(char(i));
    OnLoopThen([&] { circuit_->Deliver(0, relay::kRendezvous2, body); });
    EXPECT_EQ(circuit_->HandlerCount(0), 0u);
    if (size < 64) {
      EXPECT_EQ(code, onionerr::kInvalidMessage);
      EXPECT_EQ(y, "");
    } else {
      EXPECT_EQ(code, 0u);
      EXPECT_EQ(y, body.substr(0, 32));
      EXPECT_EQ(auth, body.substr(32, 32));
    }
  }
}

TEST_F(ClientCircuitOpsTest, IntroductionMessageAndAcknowledgement) {
  PropertyMap relay;
  relay.SetById(dirkey::kLocation4, Value(ParseAddress("1.2.3.4", 9001)));
  relay.SetById(dirkey::kIdHash, Value(std::string(20, 'i')));
  relay.SetById(dirkey::kPubKey, Value(std::string(32, 'o')));
  const std::string cookie(20, 'c');
  EXPECT_EQ(Introduce1Plaintext(cookie, relay).size(), 20u + 4 + 32 + 1 + 8 + 22);
  relay.SetById(dirkey::kEdPubKey, Value(std::string(32, 'e')));
  EXPECT_EQ(Introduce1Plaintext(cookie, relay).size(), 121u);

  const std::string authKey(32, 'a');
  const std::string bigB = std::string(31, '\x09') + "\x01";
  const struct {
    std::string ack;  // empty: no acknowledgement, the time-out
    uint32_t command;
    NetErrorCode expected;
  } cases[] = {
      {std::string("\0\0\x01\x02", 4), relay::kIntroduceAck, 0},
      {std::string("\x01\0", 2), relay::kIntroduceAck, neterr::kHostUnreachable},
      {std::string("\0", 1), relay::kIntroduceAck, neterr::kHostUnreachable},
      {"", 0, neterr::kTimedOut},
  };
  for (const auto& c : cases) {
    std::optional<NetErrorCode> done;
    std::string bigX, x;
    OnLoopThen([&] {
      SendIntroduce1(
          Circuit(), std::string(32, 's'), authKey, bigB, cookie, relay,
          [&](const std::string& a, const std::string& b) {
            bigX = a;
            x = b;
          },
          [&](NetErrorCode code) { done = code; });
    });
    const auto sent = circuit_->TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, relay::kIntroduce1);
    EXPECT_EQ(sent[0].data.size(), 241u);
    EXPECT_EQ(sent[0].data.substr(0, 23), std::string(20, '\0') + std::string("\x02\x00\x20", 3));
    EXPECT_EQ(sent[0].data.substr(23, 32), authKey);
    EXPECT_EQ(sent[0].data.substr(56, 32), bigX);
    EXPECT_EQ(x.size(), 32u);
    OnLoopThen([&] { circuit_->Deliver(0, relay::kRendezvous2, "other"); });
    EXPECT_FALSE(done);
    if (c.command != 0) {
      OnLoopThen([&] { circuit_->Deliver(0, c.command, c.ack); });
    } else {
      AdvanceUntil(30'001, [&] { return bool(done); });
    }
    EXPECT_EQ(done, c.expected);
    EXPECT_EQ(circuit_->HandlerCount(0), 0u);
  }
  // Withdrawn before the acknowledgement: never reported.
  std::optional<NetErrorCode> withdrawn;
  OnLoopThen([&] {
    SendIntroduce1(Circuit(), std::string(32, 's'), authKey, bigB, cookie, relay, nullptr,
                   [&](NetErrorCode code) { withdrawn = code; })();
    circuit_->Deliver(0, relay::kIntroduceAck, std::string(2, '\0'));
  });
  AdvanceUntil(31'000, [] { return true; });
  Settle();
  EXPECT_FALSE(withdrawn);

  // An encryption key of small order: nothing is sent, the failure is posted.
  circuit_->TakeSent();
  std::optional<NetErrorCode> smallOrder;
  bool returned = false;
  OnLoopThen([&] {
    SendIntroduce1(Circuit(), std::string(32, 's'), authKey, std::string(32, '\0'), cookie, relay, nullptr,
                   [&](NetErrorCode code) { smallOrder = code; });
    returned = !smallOrder;
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(smallOrder, onionerr::kInvalidMessage);
  EXPECT_TRUE(circuit_->sent.empty());
}

// A user that keeps what the stream hands it.
class OpsStreamUser : public ObjectImpl<ObjectImplRoot, IStrmSocketUser> {
 public:
  std::string received;
  std::optional<NetErrorCode> closed;
  int writable = 0;
  void* Cast(InterfaceId id) override {
    if (id == ISocketUser::kId) return static_cast<ISocketUser*>(this);
    if (id == IObj::kId) return Identity();
    return ObjectImpl::Cast(id);
  }
  void OnClosed(NetErrorCode code) override { closed = code; }
  void OnReceived(std::string&& bytes) override { received += bytes; }
  void OnWritable() override { ++writable; }
  uint32_t PendingOutputBytes() override { return 0; }
};

TEST_F(ClientCircuitOpsTest, CircuitStreamBatchesAndKeepsTheWindows) {
  OpsStreamUser user;
  InterfacePtr<IStrmSocket> stream;
  OnLoopThen([&] {
    stream = OpenCircuitStream(Circuit(), 9);
    stream->SetUser(user.Identity());
    EXPECT_EQ(stream->Send(std::string(100, 'a')), "");
  });
  EXPECT_TRUE(circuit_->sent.empty());
  AdvanceUntil(50, [&] { return !circuit_->sent.empty(); });
  auto sent = circuit_->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, std::string(100, 'a'));

  OnLoopThen([&] { EXPECT_EQ(stream->Send(std::string(1000, 'b')), ""); });
  sent = circuit_->TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].data.size(), 498u);
  AdvanceUntil(50, [&] { return !circuit_->sent.empty(); });
  sent = circuit_->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, std::string(4, 'b'));

  // 500 cells without a SENDME close the window; one SENDME opens 50 cells.
  auto* stream_ = static_cast<CircuitStream*>(CastTo<ISocket>(stream.Get()));
  while (stream_->CellsOutstanding() < CircuitStream::kWindowCells) {
    OnLoopThen([&] { stream->Send(std::string(32768, 'c')); });
    AdvanceUntil(50, [] { return true; });
  }
  circuit_->TakeSent();
  OnLoopThen([&] { EXPECT_EQ(stream->Send("more"), "more"); });
  OnLoopThen([&] { circuit_->Deliver(9, relay::kSendme, ""); });
  AdvanceUntil(50, [&] { return !circuit_->sent.empty(); });
  const size_t resumed = circuit_->TakeSent().size();
  EXPECT_GT(resumed, 0u);
  EXPECT_LE(resumed, 50u);
  EXPECT_LE(stream_->CellsOutstanding(), CircuitStream::kWindowCells);

  // Fifty delivered cells are answered by one SENDME.
  OnLoopThen([&] {
    for (int i = 0; i < 50; ++i) circuit_->Deliver(9, relay::kData, "d");
  });
  EXPECT_EQ(user.received, std::string(50, 'd'));
  size_t sendmes = 0;
  for (const auto& cell : circuit_->TakeSent()) sendmes += cell.command == relay::kSendme ? 1 : 0;
  EXPECT_EQ(sendmes, 1u);
  // An END that comes while cells are queued is reported after them.
  OnLoopThen([&] {
    for (int i = 0; i < 3; ++i) circuit_->Deliver(9, relay::kData, "e");
    circuit_->Deliver(9, relay::kEnd, "\x06");
    EXPECT_FALSE(user.closed);
  });
  EXPECT_EQ(user.received, std::string(50, 'd') + "eee");
  EXPECT_EQ(user.closed, 0u);
  EXPECT_FALSE(stream_->Attached());
}

TEST_F(ClientCircuitOpsTest, CircuitStreamEndsAndClose) {
  const struct {
    std::string endBody;
    NetErrorCode expected;
  } ends[] = {{"\x06", 0}, {"\x07", neterr::kTimedOut}, {"\x02", neterr::kConnectionReset}, {"", neterr::kConnectionReset}};
  for (const auto& end : ends) {
    OpsStreamUser user;
    bool onClosed = false;
    InterfacePtr<IStrmSocket> stream;
    OnLoopThen([&] {
      stream = OpenCircuitStream(Circuit(), 3);
      stream->SetUser(user.Identity());
      CastTo<IProp>(stream.Get())->Set(Value(BH_ID("onclosed")), ToValueHandler([&] { onClosed = true; }));
      circuit_->Deliver(3, relay::kEnd, end.endBody);
    });
    EXPECT_EQ(user.closed, end.expected);
    EXPECT_TRUE(onClosed);
  }
  // Closing with 10 000 bytes buffered sends them, then END with reason 6.
  circuit_->TakeSent();
  InterfacePtr<IStrmSocket> stream;
  OnLoopThen([&] {
    stream = OpenCircuitStream(Circuit(), 4);
    EXPECT_EQ(stream->Send(std::string(10'000, 'z')), "");
    stream->Close();
  });
  AdvanceUntil(50, [&] { return !circuit_->sent.empty() && circuit_->sent.back().command == relay::kEnd; });
  const auto sent = circuit_->TakeSent();
  size_t bytes = 0;
  for (size_t i = 0; i + 1 < sent.size(); ++i) bytes += sent[i].data.size();
  EXPECT_EQ(bytes, 10'000u);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().data, "\x06");
  EXPECT_EQ(circuit_->HandlerCount(4), 0u);
}

// The descriptor request over a circuit stream: its request line and
// header, a refusal, and a body.
TEST_F(ClientCircuitOpsTest, DescriptorRequestOverACircuitStream) {
  EXPECT_EQ(DescriptorPath(std::string(32, '\0')), "/tor/hs/3/" + std::string(43, 'A') + "=");
  const struct {
    std::string reply;
    NetErrorCode code;
    std::string body;
  } cases[] = {
      {"HTTP/1.0 404 Not found\r\n\r\n", 404, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhs-de", 0, "hs-de"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 0, ""},
  };
  uint16_t id = 20;
  for (const auto& c : cases) {
    std::optional<NetErrorCode> code;
    std::string body;
    ++id;
    OnLoopThen([&] {
      RequestDescriptor(OpenCircuitStream(Circuit(), id), std::string(32, '\0'), [&](std::string got, NetErrorCode e) {
        body = std::move(got);
        code = e;
      });
    });
    AdvanceUntil(50, [&] { return !circuit_->sent.empty(); });
    std::string request;
    for (const auto& cell : circuit_->TakeSent())
      if (cell.command == relay::kData) request += cell.data;
    EXPECT_EQ(request.rfind("GET " + DescriptorPath(std::string(32, '\0')) + " HTTP/1.", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: " + std::string(kDescriptorUserAgent) + "\r\n"), std::string::npos);
    OnLoopThen([&] {
      circuit_->Deliver(id, relay::kData, c.reply);
      circuit_->Deliver(id, relay::kEnd, "\x06");
    });
    EXPECT_EQ(code, c.code) << c.reply;
    EXPECT_EQ(body, c.body);
    circuit_->TakeSent();
  }
}

}  // namespace
}  // namespace bh
