#include <poll.h>

#include <string>
#include <thread>
#include <vector>

#include "core/time/Clock.h"
#include "net/upc/UpcPacket.h"
#include "tests/net/upc/UpcTestSupport.h"

namespace bh::test {
namespace {

// A connecting side on the manual clock towards a plain socket that answers
// as each test wants.
class UpcSocketTest : public UpcLoopTest {
 protected:
  UpcSocketTest() {
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    ToSockaddr(Loopback4(), buffer, &length);
    bind(peer.Get(), reinterpret_cast<sockaddr*>(&buffer), length);
    length = sizeof buffer;
    getsockname(peer.Get(), reinterpret_cast<sockaddr*>(&buffer), &length);
    peerAddress = FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), length);
    timeval limit{10, 0};
    setsockopt(peer.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    mux = CreateUdpPortMux(UdpOpen(Loopback4()).socket);
  }
  ~UpcSocketTest() override { mux->Close(); }
  void Connect() {
    cancel = UpcConnect(CreateUdpPeerView(mux, peerAddress, 100), [this](InterfacePtr<IStrmSocket> s, NetErrorCode c) {
      code = int64_t(c);
      stream = std::move(s);
    });
  }
  // The next datagram at the plain socket; empty after 10 s of real time.
  std::string Receive(PackedAddress* from = nullptr) {
    char buffer[2048];
    SocketAddressBuffer sender;
    socklen_t length = sizeof sender;
    const ssize_t n = recvfrom(peer.Get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (from && n > 0) *from = FromSockaddr(reinterpret_cast<sockaddr*>(&sender), length);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
  }
  void SendTo(const PackedAddress& to, const std::string& p) {
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    ToSockaddr(to, buffer, &length);
    (void)sendto(peer.Get(), p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&buffer), length);
  }

  // Connects and answers the syn with a state packet that advertises
  // `window`; waits for the connection and for the opener's first
  // acknowledgement, so no acknowledgement is due afterwards.
  void Establish(uint32_t window) {
    OnLoop([&] { Connect(); });
    const std::string syn = Receive(&opener);
    ASSERT_EQ(syn.size(), 20u);
    const UpcHeader h = ReadUpcHeader(syn);
    answer.type = kUpcState;
    answer.connectionId = h.connectionId;  // the opener's receive id
    answer.sequence = 0x100;
    answer.acknowledgement = h.sequence;
    answer.window = window;
    SendTo(opener, MakeUpcPacket(answer));
    ASSERT_TRUE(AwaitOnLoop([&] { return stream != nullptr; }));
    const std::string ack = Receive();
    ASSERT_EQ(ack.size(), 20u);
    EXPECT_EQ(ReadUpcHeader(ack).type, kUpcState);
  }
  UpcSocket& Upc() { return *CastTo<UpcSocket>(stream.Get()); }
  // The opener's clock (its packets' timestamps), read on the loop.
  uint32_t OpenerNowUs() {
    uint32_t now = 0;
    OnLoop([&] { now = uint32_t(MonotonicMicroseconds()); });
    return now;
  }
  // Moves the clock on in steps of `stepUs` until a data packet comes
  // (at most `steps` steps); empty when none did.
  std::string NextDataPacket(uint64_t stepUs, int steps) {
    for (int i = 0; i < steps; ++i) {
      pollfd waiting{peer.Get(), POLLIN, 0};
      while (poll(&waiting, 1, 20) == 1) {
        const std::string packet = Receive();
        if (packet.size() > kUpcHeaderSize && ReadUpcHeader(packet).type == kUpcData) return packet;
      }
      OnLoop([&] { clock->Advance(stepUs * 1000); });
    }
    return {};
  }

  Fd peer{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  PackedAddress peerAddress;
  PackedAddress opener;
  UpcHeader answer;
  InterfacePtr<UdpPortMux> mux;
  std::function<void()> cancel;
  InterfacePtr<IStrmSocket> stream;
  int64_t code = -1;
};

TEST_F(UpcSocketTest, UnansweredSynIsResentOnScheduleThenAborts) {
  std::thread client([&] {
    OnLoop([&] { Connect(); });
    std::string syn = Receive();
    ASSERT_EQ(syn.size(), 20u);
    const UpcHeader first = ReadUpcHeader(syn);
    EXPECT_EQ(first.type, kUpcSyn);
    // Each wait just short of its entry sends nothing; reaching it resends
    // the same syn with the same id.
    const uint64_t waits[] = {2'500'000, 3'000'000, 3'500'000, 5'000'000};
    for (uint64_t wait : waits) {
      OnLoop([&] { clock->Advance((wait - 100'000) * 1000); });
      OnLoop([&] { clock->Advance(150'000'000); });
      syn = Receive();
      ASSERT_EQ(syn.size(), 20u);
      EXPECT_EQ(ReadUpcHeader(syn).connectionId, first.connectionId);
      EXPECT_EQ(ReadUpcHeader(syn).sequence, first.sequence);
    }
    EXPECT_TRUE(AwaitOnLoop([&] { return code == -1; }));
    OnLoop([&] { clock->Advance(8'100'000'000ull); });
    EXPECT_TRUE(AwaitOnLoop([&] { return code == 10053; }));
    Soon([this] { Quit(); });
  });
  RunLoop();
  client.join();
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(UpcOpenConnectionCount(), 0u);
}

TEST_F(UpcSocketTest, ResetRefusesAndCloseBeforeAnswerEndsQuietly) {
  std::thread client([&] {
    OnLoop([&] { Connect(); });
    PackedAddress from;
    const std::string syn = Receive(&from);
    ASSERT_EQ(syn.size(), 20u);
    const UpcHeader h = ReadUpcHeader(syn);
    // A reset with another id is not this connection's.
    UpcHeader reset;
    reset.type = kUpcReset;
    reset.connectionId = uint16_t(h.connectionId + 7);
    SendTo(from, MakeUpcPacket(reset));
    reset.connectionId = h.connectionId;  // the opener's receive id
    SendTo(from, MakeUpcPacket(reset));
    EXPECT_TRUE(AwaitOnLoop([&] { return code == 10061; }));
    // A second attempt closed by its owner before any answer: nothing
    // is reported and the connection is gone.
    code = -1;
    OnLoop([&] { Connect(); });
    ASSERT_EQ(Receive().size(), 20u);
    OnLoop([&] { cancel(); });
    EXPECT_TRUE(AwaitOnLoop([&] { return UpcOpenConnectionCount() == 0; }));
    EXPECT_EQ(code, -1);
    // The shared port closing under an attempt refuses it.
    OnLoop([&] { Connect(); });
    ASSERT_EQ(Receive().size(), 20u);
    OnLoop([&] { mux->Close(); });
    EXPECT_TRUE(AwaitOnLoop([&] { return code == 10061 && UpcOpenConnectionCount() == 0; }));
    Soon([this] { Quit(); });
  });
  RunLoop();
  client.join();
}

// Fewer bytes than a packet wait until 100 ms after they began to wait;
// the packet's own timestamp says when it left.
TEST_F(UpcSocketTest, APartialPacketIsHeldBackForAHundredMilliseconds) {
  std::thread client([&] {
    Establish(1 << 20);
    const uint32_t written = OpenerNowUs();
    OnLoop([&] { EXPECT_EQ(stream->Send(std::string(100, 'p')), ""); });
    const std::string data = NextDataPacket(20'000, 50);
    ASSERT_EQ(data.size(), kUpcHeaderSize + 100);
    const uint32_t held = ReadUpcHeader(data).timestamp - written;
    EXPECT_GE(held, 100'000u);
    EXPECT_LT(held, 100'000u + 50'000u + 20'000u);  // the next 50 ms tick, found in 20 ms steps
    Soon([this] { Quit(); });
  });
  RunLoop();
  client.join();
}

// A peer that advertises no room clamps the congestion window to 0, and
// nothing is sent until it opens its window.
TEST_F(UpcSocketTest, AZeroWindowFromThePeerClampsTheCongestionWindowToZero) {
  std::thread client([&] {
    Establish(0);
    OnLoop([&] { EXPECT_EQ(stream->Send(std::string(4000, 'z')), ""); });
    EXPECT_TRUE(AwaitOnLoop([&] { return Upc().CongestionWindow() == 0; }));
    OnLoop([&] { clock->Advance(200'000'000); });
    EXPECT_TRUE(AwaitOnLoop([&] { return Upc().CongestionWindow() == 0 && Upc().BytesInFlight() == 0; }));
    const uint32_t opened = OpenerNowUs();
    answer.window = 1 << 20;
    SendTo(opener, MakeUpcPacket(answer));
    const std::string data = NextDataPacket(20'000, 50);
    ASSERT_GT(data.size(), kUpcHeaderSize);
    EXPECT_GE(int32_t(ReadUpcHeader(data).timestamp - opened), 0);
    OnLoop([&] { EXPECT_GT(Upc().CongestionWindow(), 0u); });
    Soon([this] { Quit(); });
  });
  RunLoop();
  client.join();
}

}  // namespace
}  // namespace bh::test

namespace bh::test {
namespace {

// The send buffer's pieces against a plain string: large writes kept as
// they are, small ones joined, partial drops from the front, and copies
// that start inside one piece and end in a later one.
TEST(UpcSendBytesTest, MatchesAPlainBuffer) {
  UpcSendBytes bytes;
  std::string model;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  char fill = 'a';
  for (int step = 0; step < 2000; ++step) {
    const uint32_t what = next(4);
    if (what < 2) {
      const size_t size = next(2) == 0 ? next(UpcSendBytes::kJoinBelow) : UpcSendBytes::kJoinBelow + next(20000);
      std::string piece;
      for (size_t i = 0; i < size; ++i) piece.push_back(char(fill + i % 7));
      fill = fill == 'z' ? 'a' : char(fill + 1);
      model += piece;
      if (what == 0) {
        bytes.Append(std::move(piece));
      } else {
        bytes.Append(piece, 0, piece.size());
      }
    } else if (what == 2) {
      const size_t count = next(uint32_t(model.size() / 2 + 2));
      bytes.DropFront(count);
      model.erase(0, std::min(count, model.size()));
    }
    ASSERT_EQ(bytes.size(), model.size()) << "step " << step;
    if (!model.empty()) {
      const size_t offset = next(uint32_t(model.size()));
      const size_t count = next(3000) + 1;
      std::string out = "hdr";
      bytes.CopyOut(out, offset, count);
      ASSERT_EQ(out, "hdr" + model.substr(offset, count)) << "step " << step;
    }
  }
  bytes.DropFront(bytes.size() + 10);
  EXPECT_TRUE(bytes.empty());
  bytes.Append(std::string("tail"));
  std::string out;
  bytes.CopyOut(out, 1, 10);
  EXPECT_EQ(out, "ail");
}

}  // namespace
}  // namespace bh::test
