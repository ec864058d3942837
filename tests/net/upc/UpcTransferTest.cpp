#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "net/upc/UpcTransportLog.h"
#include "tests/net/EmulatedLink.h"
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
  //
  // `outside` counts data the receiver throws away for lying past what it
  // stores (510 packets with the default settings), whether it reports it
  // as a duplicate (too far past its acknowledgement) or as outside its
  // window.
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

// Runs a command without a shell and with its error output dropped (a
// refusal is expected where the kernel lacks a feature); its exit status
// (-1 when it cannot start).
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The impaired link both ways between namespaces A (10.213.7.1) and B
// (10.213.7.2), in netem's words and in the user-space wire's.
constexpr const char* kNetemImpairment[] = {"delay", "10ms", "2ms", "loss", "1%", "reorder", "5%", "50%"};
LinkImpairment EmulatedImpairment() {
  LinkImpairment impairment;
  impairment.delayUs = 10000;
  impairment.jitterUs = 2000;
  impairment.lossPercent = 1;
  impairment.reorderPercent = 5;
  impairment.reorderCorrelationPercent = 50;
  impairment.seed = 0x75706374;
  return impairment;
}

// Two network namespaces whose link delays, loses and reorders packets: a
// veth pair with the kernel's network emulator on both ends where the
// kernel has it, else tun devices joined by the user-space wire.
class ImpairedPath {
 public:
  ImpairedPath() {
    if (geteuid() != 0) {
      why = "needs root for network namespaces";
      return;
    }
    const std::string kernelWhy = MakeWithKernelNetem();
    if (kernelWhy.empty()) {
      ready = true;
      return;
    }
    RemoveKernelNamespaces();
    std::string emulatedWhy = emulated_.Make("10.213.7.1", "10.213.7.2");
    if (emulatedWhy.empty()) {
      wire_ = std::make_unique<EmulatedWire>(emulated_.ClientTun(), emulated_.ServerTun(), EmulatedImpairment());
      emulatedWhy = wire_->Start();
    }
    if (!emulatedWhy.empty()) {
      why = kernelWhy + ", and no emulated link either (" + emulatedWhy + ")";
      return;
    }
    ready = true;
  }
  ~ImpairedPath() {
    if (wire_) wire_->Stop();
    RemoveKernelNamespaces();
  }
  // Opens a datagram socket inside namespace `first` (A) or B.
  InterfacePtr<IMultiPointMessageSocket> OpenIn(bool first, const PackedAddress& local) {
    if (wire_) {
      first ? emulated_.EnterClientSide() : emulated_.EnterServerSide();
      auto socket = UdpOpen(local).socket;
      emulated_.Leave();
      return socket;
    }
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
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
  // What the user-space wire did; all zero on the kernel's emulator.
  EmulatedWire::Counts WireCounts() const { return wire_ ? wire_->Read() : EmulatedWire::Counts{}; }
  bool Emulated() const { return wire_ != nullptr; }

  bool ready = false;
  std::string why;

 private:
  // Empty when the kernel's emulator is on both ends, else why not.
  std::string MakeWithKernelNetem() {
    const std::string tag = std::to_string(getpid() % 100000);
    a_ = "bhupca" + tag;
    b_ = "bhupcb" + tag;
    veth_ = "vua" + tag;
    const std::string& va = veth_;
    const std::string vb = "vub" + tag;
    const bool made = RunProgram({"ip", "netns", "add", a_}) == 0 && RunProgram({"ip", "netns", "add", b_}) == 0 &&
                      RunProgram({"ip", "link", "add", va, "type", "veth", "peer", "name", vb}) == 0 &&
                      RunProgram({"ip", "link", "set", va, "netns", a_}) == 0 &&
                      RunProgram({"ip", "link", "set", vb, "netns", b_}) == 0 &&
                      RunProgram({"ip", "-n", a_, "addr", "add", "10.213.7.1/24", "dev", va}) == 0 &&
                      RunProgram({"ip", "-n", b_, "addr", "add", "10.213.7.2/24", "dev", vb}) == 0 &&
                      RunProgram({"ip", "-n", a_, "link", "set", va, "up"}) == 0 &&
                      RunProgram({"ip", "-n", b_, "link", "set", vb, "up"}) == 0;
    if (!made) return "cannot make network namespaces with ip netns and veth";
    for (const auto& [ns, dev] : {std::pair{a_, va}, std::pair{b_, vb}}) {
      std::vector<std::string> command = {"ip", "netns", "exec", ns, "tc", "qdisc", "add", "dev", dev, "root", "netem"};
      command.insert(command.end(), std::begin(kNetemImpairment), std::end(kNetemImpairment));
      if (RunProgram(std::move(command)) != 0) return "the kernel has no netem queueing discipline (sch_netem)";
    }
    return {};
  }
  // Deleting a namespace deletes the veth end in it and so the pair; a pair
  // that never got there is deleted by name.
  void RemoveKernelNamespaces() {
    for (std::string* name : {&a_, &b_}) {
      if (!name->empty()) RunProgram({"ip", "netns", "del", *name});
      name->clear();
    }
    if (!veth_.empty()) RunProgram({"ip", "link", "del", veth_});
    veth_.clear();
  }

  std::string veth_;
  std::string a_;
  std::string b_;
  TunNamespaces emulated_;
  std::unique_ptr<EmulatedWire> wire_;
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
  ImpairedPath path;
};

TEST_F(UpcNetemTest, TransferThroughNetemBetweenNamespacesArrivesIntact) {
  Transfer(4 << 20, 262144, std::chrono::seconds(120));
  if (path.Emulated()) {
    // The wire did what it stands in for: it dropped some packets and
    // reordered others.
    const EmulatedWire::Counts counts = path.WireCounts();
    EXPECT_GT(counts.dropped, 0u);
    EXPECT_GT(counts.reordered, 0u);
    EXPECT_GT(counts.passed, 0u);
  }
}

}  // namespace
}  // namespace bh::test
