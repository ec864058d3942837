#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "net/upc/UpcTransportLog.h"
#include "tests/net/upc/UpcTestSupport.h"

namespace bh::test {
namespace {

class UpcTransferTest : public UpcRealLoopTest {
 protected:
  // Sends `bytes` from a connecting side to an accepting side, optionally
  // through a relay, and runs until the receiving stream has closed.
  void Transfer(uint64_t bytes, uint32_t buffers, std::chrono::seconds limit, ImpairingRelay* relay = nullptr) {
    if (!clientMux) clientMux = OpenMux(Loopback4());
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
    if (!serverMux) serverMux = OpenMux(Loopback4());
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

TEST_F(UpcTransferTest, AHoleKeepsTheSenderWithinWhatTheReceiverStores) {
  // A packet lost twice stays missing until its time-out, while the
  // packets after it are acknowledged selectively and leave the flight: the
  // sender must not run further past the hole than the receiver stores,
  // or everything beyond is thrown away there and counted lost.
  // Data the receiver throws away for lying past what it stores, whether it
  // reports it as a duplicate (too far past its acknowledgement) or as
  // outside its window.
  uint32_t outside = 0;
  SetTransportLogSink([&outside](std::string&& line) {
    const size_t at = line.find(" seq=");
    const size_t ack = line.find(" ackseq=");
    if (line.find("discarding") == std::string::npos || at == std::string::npos || ack == std::string::npos) return;
    const unsigned long seq = std::strtoul(line.c_str() + at + 5, nullptr, 16);
    const unsigned long acked = std::strtoul(line.c_str() + ack + 8, nullptr, 16);
    if (uint16_t(seq - acked) > 510) ++outside;
  });
  SetTransportLogMask(TransportLogEvents);
  ImpairingRelay relay(serverMux->GetLocalAddress(), 0, 0, 0);
  relay.holeAtDatagram = 200;
  relay.holeResendsLost = 1;
  Transfer(6 << 20, 2 << 20, std::chrono::seconds(120), &relay);
  SetTransportLogMask(0);
  SetTransportLogSink(nullptr);
  EXPECT_EQ(relay.dropped.load(), 2u);
  EXPECT_EQ(outside, 0u);
}

TEST_F(UpcTransferTest, LossDelayAndReorderingStillDeliverIntact) {
  ImpairingRelay relay(serverMux->GetLocalAddress(), 0.02, 3000, 4000);
  Transfer(2 << 20, 65536, std::chrono::seconds(120), &relay);
  EXPECT_GT(relay.dropped.load(), 0u);
}

// Runs a command without a shell; its exit status (-1 when it cannot start).
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two network namespaces joined by a veth pair whose both ends delay,
// lose and reorder packets with the kernel's network emulator.
class NetemPath {
 public:
  NetemPath() {
    const std::string tag = std::to_string(getpid() % 100000);
    a_ = "bhupca" + tag;
    b_ = "bhupcb" + tag;
    if (geteuid() != 0) {
      why = "needs root for network namespaces";
      return;
    }
    const std::string va = "vua" + tag, vb = "vub" + tag;
    const bool made = RunProgram({"ip", "netns", "add", a_}) == 0 && RunProgram({"ip", "netns", "add", b_}) == 0 &&
                      RunProgram({"ip", "link", "add", va, "type", "veth", "peer", "name", vb}) == 0 &&
                      RunProgram({"ip", "link", "set", va, "netns", a_}) == 0 &&
                      RunProgram({"ip", "link", "set", vb, "netns", b_}) == 0 &&
                      RunProgram({"ip", "-n", a_, "addr", "add", "10.213.7.1/24", "dev", va}) == 0 &&
                      RunProgram({"ip", "-n", b_, "addr", "add", "10.213.7.2/24", "dev", vb}) == 0 &&
                      RunProgram({"ip", "-n", a_, "link", "set", va, "up"}) == 0 &&
                      RunProgram({"ip", "-n", b_, "link", "set", vb, "up"}) == 0;
    if (!made) {
      why = "cannot make network namespaces (ip netns, veth)";
      return;
    }
    for (const auto& [ns, dev] : {std::pair{a_, va}, std::pair{b_, vb}}) {
      if (RunProgram({"ip", "netns", "exec", ns, "tc", "qdisc", "add", "dev", dev, "root", "netem", "delay", "10ms",
                      "2ms", "loss", "1%", "reorder", "5%", "50%"}) != 0) {
        why = "the kernel has no netem queueing discipline (sch_netem)";
        return;
      }
    }
    ready = true;
  }
  ~NetemPath() {
    RunProgram({"ip", "netns", "del", a_});
    RunProgram({"ip", "netns", "del", b_});
  }
  // Opens a datagram socket inside namespace `first` (A) or B.
  InterfacePtr<IMultiPointMessageSocket> OpenIn(bool first, const PackedAddress& local) {
    const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = open(("/var/run/netns/" + (first ? a_ : b_)).c_str(), O_RDONLY | O_CLOEXEC);
    InterfacePtr<IMultiPointMessageSocket> socket;
    if (home >= 0 && there >= 0 && setns(there, CLONE_NEWNET) == 0) {
      socket = UdpOpen(local).socket;
      setns(home, CLONE_NEWNET);
    }
    if (home >= 0) close(home);
    if (there >= 0) close(there);
    return socket;
  }
  bool ready = false;
  std::string why;

 private:
  std::string a_;
  std::string b_;
};

class UpcNetemTest : public UpcTransferTest {
 protected:
  void SetUp() override {
    if (!path.ready) GTEST_SKIP() << path.why;
    auto server = path.OpenIn(false, ParseAddress("10.213.7.2", 0));
    auto client = path.OpenIn(true, ParseAddress("10.213.7.1", 0));
    ASSERT_TRUE(server && client);
    serverMux = CreateUdpPortMux(std::move(server));
    clientMux = CreateUdpPortMux(std::move(client));
    UpcTransferTest::SetUp();
  }
  NetemPath path;
};

TEST_F(UpcNetemTest, TransferThroughNetemBetweenNamespacesArrivesIntact) {
  Transfer(4 << 20, 262144, std::chrono::seconds(240));
}

}  // namespace
}  // namespace bh::test
