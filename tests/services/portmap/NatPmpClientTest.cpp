// The NAT-PMP client against a gateway played on loopback, on the real loop
// with the manual clock.
#include "services/portmap/NatPmpClient.h"

#include <optional>

#include "base/text/HexEncode.h"
#include "net/NetError.h"
#include "tests/services/portmap/PortMapTestSupport.h"

namespace bh {
namespace {

std::string Reply(uint16_t result, uint16_t externalPort, size_t size = 16) {
  std::string bytes(size, '\0');
  bytes[1] = '\x82';
  bytes[2] = char(result >> 8);
  bytes[3] = char(result);
  bytes[10] = char(externalPort >> 8);
  bytes[11] = char(externalPort);
  return bytes;
}

class NatPmpClientTest : public test::PortMapLoopTest {
 protected:
  // The gateway (127.0.0.1) answers on the peer's port.
  void UsePeer(const test::FakeUdpPeer& peer) { GetPortMapWirePorts().natPmpPort = peer.Port(); }

  PortMapDone Done() {
    return [this](uint32_t error) {
      EXPECT_FALSE(result) << "the completion ran twice";
      result = error;
    };
  }
  bool Finished() const { return result.has_value(); }

  const PackedAddress gateway = ParseAddress("127.0.0.1", 80);  // its port is replaced
  std::optional<uint32_t> result;
};

TEST_F(NatPmpClientTest, RepliesDecideTheOutcome) {
  struct Case {
    bool map;
    std::string reply;
    uint32_t error;
    std::string line;  // the level-0 line, if any
  } cases[] = {
      {true, Reply(0, 8080), 0, ""},
      {true, Reply(0, 8080, 17), 0, ""},
      {true, Reply(0, 8080, 15), neterr::kNatPmpInvalidResponse, "error: invalid response"},
      {true, Reply(4, 8080), neterr::kNatPmpInsufficientResources, "error: out of resources"},
      {true, Reply(3, 8080), neterr::kNatPmpOperationFailed, "error: operation failed (code 3)"},
      {true, Reply(0, 8081), neterr::kNatPmpNotSamePort, "error: assigned external port does not match internal"},
      {false, Reply(0, 1), 0, ""},
      {false, Reply(4, 0), neterr::kNatPmpOperationFailed, "error: operation failed (code 4)"},
      {false, Reply(0, 0, 15), neterr::kNatPmpInvalidResponse, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexEncode(c.reply));
    test::FakeUdpPeer peer([&](const std::string&) { return c.reply; });
    UsePeer(peer);
    lines.clear();
    result.reset();
    PortMapCancel cancel = c.map ? NatPmpMap(gateway, kPortMapTcp, 8080, 898, Sink(), Done())
                                 : NatPmpUnmap(gateway, kPortMapTcp, 8080, Sink(), Done());
    ASSERT_TRUE(RunUntil([&] { return Finished(); }));
    EXPECT_EQ(*result, c.error);
    ASSERT_EQ(peer.Count(), 1u);
    EXPECT_EQ(HexEncode(peer.Received()[0]), c.map ? "000200001F901F9000000382" : "000200001F90000000000000");
    EXPECT_EQ(lines[0].text, "Sending to 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n" +
                                 NatPmpDumpLine(peer.Received()[0]) + "\r\n");
    EXPECT_TRUE(Logged(1, "Got reply:\r\n" + NatPmpDumpLine(c.reply) + "\r\n")) << AllLines();
    size_t failures = 0;
    for (const test::LogLine& line : lines) failures += line.level == 0;
    EXPECT_EQ(failures, c.line.empty() ? 0u : 1u) << AllLines();
    if (!c.line.empty()) {
      EXPECT_TRUE(Logged(0, c.line)) << AllLines();
    }
  }
}

TEST_F(NatPmpClientTest, SilenceMeansOneResendThenTheTimeOut) {
  test::FakeUdpPeer peer(nullptr);
  UsePeer(peer);
  PortMapCancel cancel = NatPmpMap(gateway, kPortMapUdp, 5000, 898, Sink(), Done());
  ASSERT_TRUE(RunUntil([&] { return peer.Count() == 1; }));
  Advance(1199);
  EXPECT_EQ(peer.Count(), 1u);
  Advance(1);
  ASSERT_TRUE(RunUntil([&] { return peer.Count() == 2; }));
  EXPECT_EQ(peer.Received()[0], peer.Received()[1]);
  EXPECT_EQ(peer.Received()[0][1], 1);  // UDP
  Advance(3499);
  EXPECT_FALSE(Finished());
  Advance(1);
  ASSERT_TRUE(RunUntil([&] { return Finished(); }));
  EXPECT_EQ(*result, neterr::kNatPmpTimedOut);
  EXPECT_EQ(peer.Count(), 2u);
  EXPECT_TRUE(Logged(0, "socket error waiting for reply: " + NetErrorText(neterr::kNatPmpTimedOut)));
  EXPECT_NE(NetErrorText(neterr::kNatPmpTimedOut).find("(50434)"), std::string::npos);
}

// Linux reports an ICMP "port unreachable" to a connected UDP socket as a
// refused connection. A gateway without NAT-PMP must count as a silent one,
// so that its answer is waited for on the normal schedule.
TEST_F(NatPmpClientTest, ARefusingGatewayIsTreatedAsSilent) {
  GetPortMapWirePorts().natPmpPort = PackedPort(test::ClosedLoopbackPort());
  PortMapCancel cancel = NatPmpMap(gateway, kPortMapTcp, 8080, 898, Sink(), Done());
  Turns(20);
  Advance(1200);
  Turns(20);
  EXPECT_FALSE(Finished()) << "ended early with " << *result;
  Advance(3500);
  ASSERT_TRUE(RunUntil([&] { return Finished(); }));
  EXPECT_EQ(*result, neterr::kNatPmpTimedOut);
}

// Only the gateway's own address and port may answer (RFC 6886 section
// 3.1): a success forged from another port of the same host is ignored.
TEST_F(NatPmpClientTest, AnswersFromElsewhereAreIgnored) {
  test::FakeUdpPeer forger(nullptr);
  test::FakeUdpPeer peer([&](const std::string&) { return std::string(); });
  UsePeer(peer);
  PortMapCancel cancel = NatPmpMap(gateway, kPortMapTcp, 8080, 898, Sink(), Done());
  ASSERT_TRUE(RunUntil([&] { return peer.Count() == 1; }));
  forger.SendTo(peer.LastSender(), Reply(0, 8080));
  Turns(20);
  EXPECT_FALSE(Finished());
  peer.SendTo(peer.LastSender(), Reply(2, 8080));
  ASSERT_TRUE(RunUntil([&] { return Finished(); }));
  EXPECT_EQ(*result, neterr::kNatPmpOperationFailed);
}

TEST_F(NatPmpClientTest, BadGatewaysFailAfterTheCallAndCancelStopsAll) {
  for (size_t size : {0u, 4u, 5u, 16u}) {
    result.reset();
    lines.clear();
    PortMapCancel cancel = NatPmpMap(std::string(size, '\x7f'), kPortMapTcp, 80, 898, Sink(), Done());
    EXPECT_FALSE(Finished());
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(RunUntil([&] { return Finished(); }));
    EXPECT_EQ(*result, neterr::kNatPmpInvalidGateway);
    EXPECT_TRUE(Logged(0, "error: invalid gateway"));
  }
  result.reset();
  PortMapCancel early = NatPmpUnmap(std::string(3, '\0'), kPortMapTcp, 80, Sink(), Done());
  early();
  Turns();
  EXPECT_FALSE(Finished());

  test::FakeUdpPeer peer(nullptr);
  UsePeer(peer);
  lines.clear();
  PortMapCancel cancel = NatPmpMap(gateway, kPortMapTcp, 8080, 898, Sink(), Done());
  ASSERT_TRUE(RunUntil([&] { return peer.Count() == 1; }));
  cancel();
  peer.SendTo(peer.LastSender(), Reply(0, 8080));
  Advance(5000);
  EXPECT_FALSE(Finished());
  EXPECT_EQ(lines.size(), 1u) << AllLines();  // only "Sending to"
  EXPECT_EQ(peer.Count(), 1u);
}

}  // namespace
}  // namespace bh
