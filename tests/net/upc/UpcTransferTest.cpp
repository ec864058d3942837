#include <cstdlib>

#include "tests/net/upc/UpcTestSupport.h"

namespace bh::test {
namespace {

class UpcTransferTest : public UpcRealLoopTest {
 protected:
  // Sends `bytes` from a connecting side to an accepting side, optionally
  // through a relay, and runs until the receiving stream has closed.
  void Transfer(uint64_t bytes, uint32_t buffers, std::chrono::seconds limit, ImpairingRelay* relay = nullptr) {
    clientMux = OpenMux(Loopback4());
    const PackedAddress target = relay ? relay->address : serverMux->GetLocalAddress();
    receiver.recvBuffer = buffers;
    receiver.onClosed = [this] { QuitWhenAllClosed(); };
    cancel = UpcConnect(CreateUdpPeerView(clientMux, target, UpcProvider::kPriority),
                        [this, bytes, buffers](InterfacePtr<IStrmSocket> s, NetErrorCode code) {
                          connectCode = code;
                          if (!s) {
                            app.Quit(0);
                            return;
                          }
                          auto* upc = CastTo<UpcSocket>(s.Get());
                          upc->SetSendBufferSize(buffers);
                          upc->SetRecvBufferSize(buffers);
                          sender.Start(std::move(s), bytes);
                        });
    RunLoop(limit);
    EXPECT_EQ(connectCode, 0u);
    EXPECT_EQ(receiver.accepted, 1);
    EXPECT_EQ(receiver.received, bytes);
    EXPECT_TRUE(receiver.intact);
    EXPECT_EQ(receiver.closedCode, 0);
  }
  void SetUp() override {
    serverMux = OpenMux(Loopback4());
    provider = CreateUpcProvider(serverMux);
    provider->SetUser(static_cast<IListeningSocketUser*>(&receiver));
  }
  void TearDown() override {
    if (cancel) cancel();
    if (provider) provider->Close();
    if (clientMux) clientMux->Close();
    if (serverMux) serverMux->Close();
  }

  PatternSender sender;
  PatternReceiver receiver;
  InterfacePtr<UdpPortMux> serverMux;
  InterfacePtr<UdpPortMux> clientMux;
  InterfacePtr<UpcProvider> provider;
  std::function<void()> cancel;
  NetErrorCode connectCode = 1;
};

TEST_F(UpcTransferTest, LoopbackTransferArrivesIntactAndClosesInOrder) {
  Transfer(4 << 20, 16384, std::chrono::seconds(60));
  EXPECT_EQ(UpcOpenConnectionCount(), 0u) << "both ends closed and left the registration list";
}

// The full 100 MB run; long under the sanitizers, so it runs when asked.
TEST_F(UpcTransferTest, HundredMegabytesOnLoopback) {
  if (std::getenv("BH_UPC_LARGE") == nullptr) GTEST_SKIP() << "set BH_UPC_LARGE=1 to move 100 MB";
  Transfer(100ull << 20, 262144, std::chrono::seconds(590));
}

TEST_F(UpcTransferTest, LossDelayAndReorderingStillDeliverIntact) {
  ImpairingRelay relay(serverMux->GetLocalAddress(), 0.02, 3000, 4000);
  Transfer(2 << 20, 65536, std::chrono::seconds(120), &relay);
  EXPECT_GT(relay.dropped.load(), 0u);
}

}  // namespace
}  // namespace bh::test
