#include <sys/time.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/object/IChildList.h"
#include "net/upc/UpcConnectionRegistry.h"
#include "net/upc/UpcPacket.h"
#include "net/upc/UpcTransportLog.h"
#include "tests/net/upc/UpcTestSupport.h"
#include "net/NetIds.h"

namespace bh::test {
namespace {

// The loop on the manual clock with an accepting side on loopback; the
// transport log goes to `lines`.
class UpcProviderTest : public UpcLoopTest {
 protected:
  UpcProviderTest() : saved_(GetUpcSettings()) {
    SetTransportLogMask(TransportLogEvents | TransportLogPackets);
    SetTransportLogSink([this](std::string&& line) { lines.push_back(std::move(line)); });
    auto opened = UdpOpen(Loopback4());
    mux = CreateUdpPortMux(std::move(opened.socket));
    provider = CreateUpcProvider(mux);
    provider->SetUser(static_cast<IListeningSocketUser*>(&receiver));
  }
  ~UpcProviderTest() override {
    DestroyUpcConnectionRegistry();
    if (receiver.stream) receiver.stream->Close();
    provider->Close();
    mux->Close();
    SetTransportLogMask(0);
    SetTransportLogSink(nullptr);
    GetUpcSettings() = saved_;
  }
  size_t Count(const std::string& part) const {
    size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos;
    return n;
  }
  static std::string Packet(uint8_t type, uint16_t id, uint16_t seq, uint16_t ack, std::string payload = {}) {
    UpcHeader h;
    h.type = type;
    h.connectionId = id;
    h.timestamp = 1;
    h.window = 65536;
    h.sequence = seq;
    h.acknowledgement = ack;
    return MakeUpcPacket(h) + payload;
  }
  // The completion of a handshake from `from` for the syn id `id`.
  std::string Completion(const PackedAddress& from, uint16_t id, const std::string& secret) {
    return Packet(kUpcState, uint16_t(id + 1), 100, uint16_t(ComputeSynCookie(id, from, secret) - 1));
  }

  UpcSettings saved_;
  std::vector<std::string> lines;
  InterfacePtr<UdpPortMux> mux;
  InterfacePtr<UpcProvider> provider;
  PatternReceiver receiver;
};

TEST_F(UpcProviderTest, RateLimitsRefuseASynFlood) {
  Soon([&] {
    const PackedAddress from = ParseAddress("127.0.0.9", 40000);
    for (int i = 0; i < 11; ++i) {
      EXPECT_TRUE(provider->HandleUnmatchedPacket(from, Packet(kUpcSyn, uint16_t(i), 1, 0)).empty());
    }
    EXPECT_EQ(Count("LSEND"), 10u);
    EXPECT_EQ(Count("rate-limit reached @ 10"), 1u);
    EXPECT_EQ(Count("exceed ratelimit drop"), 1u);
    // Across many prefixes the overall limit holds: 60 answers at most
    // (the 10 above included) before the counts are halved.
    for (int i = 1; i <= 60; ++i) {
      const PackedAddress other = ParseAddress("127.1." + std::to_string(i) + ".1", 40000);
      (void)provider->HandleUnmatchedPacket(other, Packet(kUpcSyn, 7, 1, 0));
    }
    EXPECT_EQ(Count("LSEND"), 61u);
    EXPECT_GE(Count("overall rate-limit reached"), 1u);
    // Short datagrams are handed back, logged as received with the line's
    // prefix: clock, object, sender.
    lines.clear();
    EXPECT_EQ(provider->HandleUnmatchedPacket(from, std::string(19, '\x41')).size(), 19u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d+:\d\d\.\d{6}> \{obj:[0-9a-f]{8}\} \[127\.0\.0\.9:40000\] )"
                                                      R"(LRECV   19  41414141\..*)")))
        << lines[0];
    Quit();
  });
  RunLoop();
  EXPECT_EQ(receiver.accepted, 0);
}

TEST_F(UpcProviderTest, CookiesAcceptOnceAndExpireAfterThreeRotations) {
  Soon([&] {
    const PackedAddress from = ParseAddress("127.0.0.9", 40001);
    const std::string first = provider->Secrets().secrets.front();
    // A wrong cookie is an unknown connection: reset.
    (void)provider->HandleUnmatchedPacket(from, Packet(kUpcState, 0x101, 100, 0x4444));
    EXPECT_EQ(receiver.accepted, 0);
    EXPECT_EQ(Count("LSEND"), 1u);
    // The right one makes the connection; the same packet again gets a reset.
    (void)provider->HandleUnmatchedPacket(from, Completion(from, 0x200, first));
    EXPECT_EQ(receiver.accepted, 1);
    (void)provider->HandleUnmatchedPacket(from, Completion(from, 0x200, first));
    EXPECT_EQ(receiver.accepted, 1);
    EXPECT_EQ(Count("synack OK"), 1u);
    // Six seconds later the older secret still serves; sixteen seconds
    // later (three rotations) it is gone.
    clock->Advance(6'000'000'000ull);
    provider->OnTick();
    const PackedAddress second = ParseAddress("127.0.2.9", 40001);
    (void)provider->HandleUnmatchedPacket(second, Completion(second, 0x300, first));
    EXPECT_EQ(receiver.accepted, 2);
    for (int i = 0; i < 2; ++i) {
      clock->Advance(5'000'000'000ull);
      provider->OnTick();
    }
    const PackedAddress third = ParseAddress("127.0.3.9", 40001);
    (void)provider->HandleUnmatchedPacket(third, Completion(third, 0x400, first));
    EXPECT_EQ(receiver.accepted, 2);
    Quit();
  });
  RunLoop();
}

TEST_F(UpcProviderTest, ResetsPerAddressAndIdAreLimitedToThree) {
  Soon([&] {
    const PackedAddress from = ParseAddress("127.0.0.9", 40002);
    for (int i = 0; i < 4; ++i) (void)provider->HandleUnmatchedPacket(from, Packet(kUpcFin, 0x77, 5, 0));
    EXPECT_EQ(Count("LSEND"), 3u);
    EXPECT_EQ(Count("exceed addr+cid ratelimit drop"), 1u);
    // An unmatched reset is never answered; a filtered sender never is.
    (void)provider->HandleUnmatchedPacket(from, Packet(kUpcReset, 0x78, 5, 0));
    EXPECT_EQ(Count("dropping unmatched rst"), 1u);
    provider->SetAcceptFilter([](const PackedAddress&) { return false; });
    (void)provider->HandleUnmatchedPacket(ParseAddress("127.0.5.9", 1), Packet(kUpcSyn, 1, 1, 0));
    EXPECT_EQ(Count("ipfilter drop"), 1u);
    EXPECT_EQ(Count("LSEND"), 3u);
    Quit();
  });
  RunLoop();
}

TEST_F(UpcProviderTest, DataPropertyAndTheEndsOfTheProvider) {
  Soon([&] {
    // The owner's value, by the integer id of "data" and no other key: a
    // 64-bit key whose low word matches is another key.
    auto* props = CastTo<IProp>(static_cast<IListeningSocket*>(provider.Get()));
    ASSERT_NE(props, nullptr);
    EXPECT_TRUE(props->Set(Value(ids::kData), Value("mine")).IsEmpty());
    EXPECT_EQ(props->Get(Value(int64_t(ids::kData))), Value("mine"));
    EXPECT_EQ(props->GetRef(Value(uint64_t(ids::kData))), Value("mine"));
    EXPECT_TRUE(props->Get(Value(uint64_t(0x17c95915full))).IsEmpty());
    EXPECT_TRUE(props->Set(Value(uint64_t(0x17c95915full)), Value("other")).IsEmpty());
    EXPECT_TRUE(props->Get(Value("data")).IsEmpty());
    std::vector<std::pair<Value, Value>> seen;
    props->ForEach(0, [&](const Value& k, const Value& v) { seen.emplace_back(k, v); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first.Type(), ValueType::UInt32);
    EXPECT_EQ(seen[0].second, Value("mine"));
    // Close lets go of everything and does not tell the user.
    EXPECT_TRUE(provider->IsOpen());
    provider->SetAcceptFilter([](const PackedAddress&) { return true; });
    provider->Close();
    EXPECT_FALSE(provider->IsOpen());
    EXPECT_EQ(provider->GetLocalAddress(), "");
    EXPECT_EQ(mux->ClientCount(), 0u);
    EXPECT_EQ(receiver.closedCode, -1);
    const std::string syn = Packet(kUpcSyn, 9, 1, 0);
    EXPECT_EQ(provider->HandleUnmatchedPacket(ParseAddress("127.0.0.9", 1), std::string(syn)), syn);
    EXPECT_EQ(Count("LSEND"), 0u);
    // The port's socket failing under a provider closes the provider fully
    // and tells its user the socket's code once.
    InterfacePtr<UdpPortMux> port = CreateUdpPortMux(UdpOpen(Loopback4()).socket);
    auto second = CreateUpcProvider(port);
    PatternReceiver told;
    second->SetUser(static_cast<IListeningSocketUser*>(&told));
    ASSERT_TRUE(second->IsOpen());
    EXPECT_FALSE(second->GetLocalAddress().empty());
    port->OnClosed(10054);
    EXPECT_EQ(told.closedCode, 10054);
    EXPECT_FALSE(second->IsOpen());
    EXPECT_EQ(second->GetLocalAddress(), "");
    port = nullptr;
    told.closedCode = -1;
    second->Close();
    EXPECT_EQ(told.closedCode, -1);
    // A port whose socket never opened gives a provider that is closed from
    // the start, with no tick left running.
    auto orphan = CreateUpcProvider(CreateUdpPortMux(nullptr));
    EXPECT_FALSE(orphan->IsOpen());
    EXPECT_EQ(orphan->GetLocalAddress(), "");
    Quit();
  });
  RunLoop();
}

// A raw peer on a plain socket: handshake by hand, then it falls silent.
struct RawPeer {
  Fd fd{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  PackedAddress address;
  explicit RawPeer(const PackedAddress& to) {
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    ToSockaddr(to, buffer, &length);
    connect(fd.Get(), reinterpret_cast<sockaddr*>(&buffer), length);
    timeval limit{10, 0};
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  void Send(const std::string& p) { (void)send(fd.Get(), p.data(), p.size(), 0); }
  std::string Receive() {
    char buffer[2048];
    const ssize_t n = recv(fd.Get(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
  }
  // Next packet of `type`, skipping others (bounded).
  std::string ReceiveType(uint8_t type) {
    for (int i = 0; i < 50; ++i) {
      std::string p = Receive();
      if (p.empty()) return p;
      if (uint8_t(p[0]) == type) return p;
    }
    return {};
  }
};

TEST_F(UpcProviderTest, RawPeerHandshakeSelectiveAckAndIdleTimeOut) {
  std::thread peer([&] {
    RawPeer raw(mux->GetLocalAddress());
    raw.Send(Packet(kUpcSyn, 0x5000, 0x10, 0));
    const std::string answer = raw.ReceiveType(kUpcState);
    ASSERT_EQ(answer.size(), 20u);
    const UpcHeader h = ReadUpcHeader(answer);
    EXPECT_EQ(h.connectionId, 0x5000);
    EXPECT_EQ(h.acknowledgement, 0x10);
    EXPECT_EQ(h.window, 4096u);
    // Completion, then data at ack + 3 and ack + 40 (ack is 0x10 after it).
    raw.Send(Packet(kUpcState, 0x5001, 0x11, uint16_t(h.sequence - 1)));
    ASSERT_TRUE(AwaitOnLoop([&] { return receiver.accepted == 1; }));
    // The registry, made now, adopts the open connection.
    OnLoop([&] {
      auto* children = CastTo<IChildList>(GetUpcConnectionRegistry());
      ASSERT_NE(children, nullptr);
      EXPECT_EQ(children->Count(), 1);
    });
    raw.Send(Packet(kUpcData, 0x5001, 0x13, uint16_t(h.sequence - 1), "abc"));
    raw.Send(Packet(kUpcData, 0x5001, 0x38, uint16_t(h.sequence - 1), "xyz"));
    // The state packet that follows carries the selective acknowledgement.
    std::string sack;
    for (int i = 0; i < 20 && sack.size() < 30; ++i) sack = raw.ReceiveType(kUpcState);
    ASSERT_EQ(sack.size(), 30u);
    EXPECT_EQ(ReadUpcHeader(sack).connectionId, 0x5000);  // the accepting side's send id
    EXPECT_EQ(ReadUpcHeader(sack).acknowledgement, 0x10);
    EXPECT_EQ(sack.substr(20), std::string("\x00\x08\x02\x00\x00\x00\x40\x00\x00\x00", 10));
    // Bytes that arrive while the stream has no user wait for the next one:
    // filling the gap releases 0x11, 0x12 and the buffered 0x13.
    InterfacePtr<IStrmSocket> held;
    OnLoop([&] {
      held = receiver.stream;
      held->SetUser(nullptr);
    });
    raw.Send(Packet(kUpcData, 0x5001, 0x11, uint16_t(h.sequence - 1), "12"));
    raw.Send(Packet(kUpcData, 0x5001, 0x12, uint16_t(h.sequence - 1), "34"));
    ASSERT_TRUE(AwaitOnLoop([&] { return CastTo<UpcSocket>(held.Get())->ReadableBytes() == 7; }));
    OnLoop([&] {
      EXPECT_EQ(receiver.received, 0u);
      held->SetUser(static_cast<IStrmSocketUser*>(&receiver));
      held = nullptr;
    });
    EXPECT_TRUE(AwaitOnLoop([&] { return receiver.received == 7; }));
    // A window wide enough for a bitmap past one extension's 255 bytes: the
    // bitmap is cut to whole groups that fit instead of wrapping the length.
    OnLoop([&] {
      GetUpcSettings().MaxWindowPackets = 4000;
      GetUpcSettings().WindowPacketsPercent = 500;
    });
    raw.Send(Packet(kUpcData, 0x5001, uint16_t(0x10 + 3000), uint16_t(h.sequence - 1), "far"));
    std::string wide;
    for (int i = 0; i < 20 && wide.size() <= 30; ++i) wide = raw.ReceiveType(kUpcState);
    ASSERT_EQ(wide.size(), 20u + 2 + 252);
    EXPECT_EQ(uint8_t(wide[21]), 252);
    UpcParsedPacket parsed;
    EXPECT_EQ(ParseUpcPacket(wide, parsed), UpcParseResult::Ok);
    InterfacePtr<IStrmSocket> kept;
    OnLoop([&] {
      kept = receiver.stream;
      auto* upc = CastTo<UpcSocket>(kept.Get());
      IProp* props = CastTo<IProp>(kept.Get());
      ASSERT_TRUE(upc && props);
      EXPECT_EQ(props->Get(Value(0x0b88b36du)), Value(int32_t(1)));
      EXPECT_EQ(props->Get(Value(ids::kUpcOrphaned)), Value(int32_t(0)));
      EXPECT_EQ(props->Get(Value(0xf7feca83u)), Value(FormatEndpoint(upc->GetRemoteAddress())));
      EXPECT_EQ(props->Get(Value(int64_t(0x10556a9e))), Value(upc->CongestionWindow()));
      EXPECT_EQ(props->Get(Value(0x0f45fb0fu)), Value(std::to_string(upc->CongestionWindow())));
      const Value history = props->Get(Value(0x108ee240u));
      EXPECT_NE(history.AsPointer(), nullptr);
      EXPECT_EQ(props->Get(Value(0x108ee240u)).AsPointer(), history.AsPointer());
      EXPECT_TRUE(props->Get(Value("data")).IsEmpty());  // not an integer key
      EXPECT_TRUE(props->Set(Value(ids::kData), Value("mine")).IsEmpty());
      EXPECT_EQ(props->Get(Value(ids::kData)), Value("mine"));
      // A 64-bit key is compared whole: its high word makes it another key.
      EXPECT_TRUE(props->Set(Value(uint64_t(0x17c95915full)), Value("other")).IsEmpty());
      EXPECT_TRUE(props->GetRef(Value(uint64_t(0x17c95915full))).IsEmpty());
      EXPECT_EQ(props->GetRef(Value(ids::kData)), Value("mine"));
    });
    // Silence: 30 seconds leave the connection open, 61 close it.
    OnLoop([&] { clock->Advance(30'000'000'000ull); });
    EXPECT_TRUE(AwaitOnLoop([&] { return receiver.closedCode == -1 && UpcOpenConnectionCount() == 1; }));
    OnLoop([&] { clock->Advance(31'000'000'000ull); });
    EXPECT_TRUE(AwaitOnLoop([&] { return receiver.closedCode == 10053; }));
    EXPECT_EQ(UpcOpenConnectionCount(), 0u);
    // A closed stream takes no more bytes: they come back unsent.
    OnLoop([&] {
      EXPECT_EQ(kept->Send("late"), "late");
      EXPECT_EQ(CastTo<IProp>(kept.Get())->Get(Value(ids::kUpcOrphaned)), Value(int32_t(1)));
      // The reaper (on the tick, or run here) drops the closed connection.
      auto* children = CastTo<IChildList>(GetUpcConnectionRegistry());
      ReapUpcConnectionRegistry();
      EXPECT_EQ(children->Count(), 0);
      kept = nullptr;
    });
    Soon([this] { Quit(); });
  });
  RunLoop();
  peer.join();
}

}  // namespace
}  // namespace bh::test
