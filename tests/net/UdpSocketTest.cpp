#include <netinet/udp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/PostTask.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"
#include "net/socket/UdpSocket.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

// Logs "writable", "message:<size>" and "closed:<code>"; a hook runs after each.
template <class Face>
class DatagramUser final : public Face {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == Face::kId ? static_cast<Face*>(this) : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override { Note("closed:" + std::to_string(code)); }
  void OnWritable() override { Note("writable"); }
  std::string OnMessage(const PackedAddress& sender, std::string&& bytes) {
    senders.push_back(sender);
    payloads.push_back(bytes);
    Note("message:" + std::to_string(bytes.size()));
    return {};
  }
  std::string OnMessage(std::string&& bytes) {
    payloads.push_back(bytes);
    Note("message:" + std::to_string(bytes.size()));
    return {};
  }

  std::vector<std::string> events;
  std::vector<PackedAddress> senders;
  std::vector<std::string> payloads;
  std::function<void(const std::string&)> hook;

 private:
  void Note(const std::string& what) {
    events.push_back(what);
    if (hook) hook(what);
  }
};

using PortUser = DatagramUser<IMultiPointMessageSocketUser>;
using PeerUser = DatagramUser<IMessageSocketUser>;

// A plain blocking datagram socket on loopback.
struct PlainUdp {
  test::Fd fd{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  PackedAddress address;
  PlainUdp() {
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    ToSockaddr(test::Loopback4(), buffer, &length);
    bind(fd.Get(), reinterpret_cast<sockaddr*>(&buffer), length);
    length = sizeof buffer;
    getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&buffer), &length);
    address = FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), length);
  }
  void SendTo(const PackedAddress& to, const std::string& bytes) {
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    ToSockaddr(to, buffer, &length);
    sendto(fd.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&buffer), length);
  }
};

class UdpSocketTest : public test::NetLoopTest {
 protected:
  UdpSocketTest() : saved_(GetUdpSettings()) {}
  ~UdpSocketTest() override { GetUdpSettings() = saved_; }
  UdpSettings saved_;
};

TEST_F(UdpSocketTest, DigQueryArrivesWithItsSender) {
  auto opened = UdpOpen(test::Loopback4());
  ASSERT_EQ(opened.code, 0u);
  PortUser user;
  opened.socket->SetUser(&user);
  const uint16_t port = PackedPort(opened.socket->GetLocalAddress());
  ASSERT_NE(port, 0);
  user.hook = [&](const std::string& what) {
    if (what.rfind("message:", 0) != 0) return;
    // Answer with the query itself marked as a response, so dig ends.
    std::string reply = user.payloads.back();
    if (reply.size() > 3) reply[2] = static_cast<char>(reply[2] | 0x80);
    EXPECT_TRUE(opened.socket->SendTo(user.senders.back(), std::move(reply)).empty());
  };
  std::string digOutput;
  std::thread dig([&] {
    const std::string command =
        "dig @127.0.0.1 -p " + std::to_string(port) + " +tries=1 +time=5 +noedns example.test 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, pipe) != nullptr) digOutput += buffer;
      pclose(pipe);
    }
    PostTask(app.GetNormalQueue(), [this] { Quit(); });
  });
  RunLoop();
  dig.join();
  ASSERT_GE(user.events.size(), 2u) << digOutput;
  EXPECT_EQ(user.events[0], "writable");
  ASSERT_FALSE(user.senders.empty()) << digOutput;
  EXPECT_EQ(AddressToString(user.senders[0]), "127.0.0.1");
  EXPECT_NE(PackedPort(user.senders[0]), 0);
  EXPECT_NE(PackedPort(user.senders[0]), port);
  EXPECT_NE(digOutput.find("Got answer"), std::string::npos) << digOutput;
}

TEST_F(UdpSocketTest, OversizedDatagramIsLostNotCut) {
  auto opened = UdpOpen(test::Loopback4());
  ASSERT_EQ(opened.code, 0u);
  PortUser user;
  opened.socket->SetUser(&user);
  PlainUdp peer;
  const PackedAddress target = opened.socket->GetLocalAddress();
  peer.SendTo(target, std::string(1601, 'a'));
  peer.SendTo(target, std::string(1600, 'b'));
  peer.SendTo(target, "end");
  user.hook = [&](const std::string& what) {
    if (what == "message:3") Quit();
  };
  RunLoop();
  ASSERT_EQ(user.events.size(), 3u);
  EXPECT_EQ(user.events[0], "writable");
  EXPECT_EQ(user.events[1], "message:1600");
  EXPECT_EQ(user.payloads[0], std::string(1600, 'b'));
  EXPECT_EQ(user.senders[0], peer.address);

  EXPECT_TRUE(opened.socket->SendTo(peer.address, std::string(65536, 'x')).empty()) << "too long: dropped";
  EXPECT_TRUE(opened.socket->SendTo(PackedAddress(), "x").empty()) << "no destination: dropped";
}

TEST_F(UdpSocketTest, FloodIsHandedOnOneDatagramPerRun) {
  GetUdpSettings().portReceiveBuffer = 1048576;
  auto opened = UdpOpen(test::Loopback4());
  ASSERT_EQ(opened.code, 0u);
  PortUser user;
  opened.socket->SetUser(&user);
  PlainUdp peer;
  constexpr size_t kFlood = 4 * kMaxDatagramsPerRun + 5;
  for (size_t i = 0; i < kFlood; ++i) peer.SendTo(opened.socket->GetLocalAddress(), std::to_string(i));
  size_t heardAtMarker = 0;
  bool markerPosted = false;
  user.hook = [&](const std::string& what) {
    if (what.rfind("message:", 0) != 0) return;
    if (!markerPosted) {
      markerPosted = true;
      // Queued behind the run that is handing over: it sees how much was.
      PostTask(GetNetworkQueue(), [&] { heardAtMarker = user.payloads.size(); });
    }
    if (user.payloads.size() == kFlood) Quit();
  };
  RunLoop();
  ASSERT_EQ(user.payloads.size(), kFlood);
  // Other work ran between the datagrams of one read; a writable event may
  // have queued one more run ahead of it.
  EXPECT_GE(heardAtMarker, 1u);
  EXPECT_LE(heardAtMarker, 2u);
  for (size_t i = 0; i < kFlood; ++i) EXPECT_EQ(user.payloads[i], std::to_string(i));
}

// A socket that gave datagrams is read again before its event is enabled,
// and enabled only when a read finds nothing: datagrams that come while it
// is busy, and ones that come after it went quiet, all arrive.
TEST_F(UdpSocketTest, DatagramsArriveWhileBusyAndAfterGoingQuiet) {
  GetUdpSettings().portReceiveBuffer = 1048576;
  auto opened = UdpOpen(test::Loopback4());
  ASSERT_EQ(opened.code, 0u);
  PortUser user;
  opened.socket->SetUser(&user);
  PlainUdp peer;
  const PackedAddress to = opened.socket->GetLocalAddress();
  constexpr size_t kFirst = kMaxDatagramsPerRun + 3;
  constexpr size_t kWhileBusy = 7;
  constexpr size_t kAfterQuiet = 5;
  constexpr size_t kTotal = kFirst + kWhileBusy + kAfterQuiet;
  size_t sent = 0;
  auto send = [&](size_t count) {
    for (size_t i = 0; i < count; ++i, ++sent) peer.SendTo(to, std::to_string(sent));
  };
  send(kFirst);
  user.hook = [&](const std::string& what) {
    if (what.rfind("message:", 0) != 0) return;
    const size_t heard = user.payloads.size();
    // Sent while the socket is still handing on its first read.
    if (heard == 1) send(kWhileBusy);
    if (heard == kFirst + kWhileBusy) {
      // The idle queue runs once the socket has stopped asking for runs,
      // that is once a read found nothing and the event was enabled.
      Post(app.GetIdleQueue(), [&] { send(kAfterQuiet); });
    }
    if (heard == kTotal) Quit();
  };
  RunLoop();
  ASSERT_EQ(user.payloads.size(), kTotal);
  for (size_t i = 0; i < kTotal; ++i) EXPECT_EQ(user.payloads[i], std::to_string(i));
}

// A peer's segmented send over loopback reaches a coalescing port socket as
// one block; it is handed on as the datagrams it carries, in order, the
// short last one included.
TEST_F(UdpSocketTest, SegmentedBlockIsSplitInOrder) {
  auto opened = UdpOpen(test::Loopback4());
  ASSERT_EQ(opened.code, 0u);
  auto* port = CastTo<UdpSocket>(opened.socket.Get());
  ASSERT_NE(port, nullptr);
  port->SetBatching(true);
  if (!port->Coalescing()) GTEST_SKIP() << "coalesced receives refused here";
  PortUser user;
  opened.socket->SetUser(&user);
  PlainUdp peer;
  std::string block;
  for (char c : std::string("abc")) block += std::string(1000, c);
  block += std::string(300, 'z');
  SocketAddressBuffer buffer;
  socklen_t length = 0;
  ToSockaddr(opened.socket->GetLocalAddress(), buffer, &length);
  iovec part{block.data(), block.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
  msghdr message{};
  message.msg_name = &buffer;
  message.msg_namelen = length;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_UDP;
  header->cmsg_type = UDP_SEGMENT;
  header->cmsg_len = CMSG_LEN(sizeof(uint16_t));
  const uint16_t segment = 1000;
  std::memcpy(CMSG_DATA(header), &segment, sizeof segment);
  if (sendmsg(peer.fd.Get(), &message, 0) < 0) GTEST_SKIP() << "segmented sends refused here";
  peer.SendTo(opened.socket->GetLocalAddress(), "end");
  user.hook = [&](const std::string& what) {
    if (what == "message:3") Quit();
  };
  RunLoop();
  const std::vector<std::string> expected = {std::string(1000, 'a'), std::string(1000, 'b'),
                                             std::string(1000, 'c'), std::string(300, 'z'), "end"};
  EXPECT_EQ(user.payloads, expected);
  for (const PackedAddress& sender : user.senders) EXPECT_EQ(sender, peer.address);
}

// With batching on, what a pass queues leaves after it, in order, whole,
// each datagram as it was given:
// runs of equal size with a short last one, a size change, more than one
// send call's worth, and datagrams to another peer in between.
TEST_F(UdpSocketTest, QueuedSendsArriveWholeAndInOrder) {
  GetUdpSettings().portSendBuffer = 1048576;
  auto opened = UdpOpen(test::Loopback4());
  ASSERT_EQ(opened.code, 0u);
  CastTo<UdpSocket>(opened.socket.Get())->SetBatching(true);
  PortUser user;
  opened.socket->SetUser(&user);
  PlainUdp peer;
  PlainUdp other;
  const int big = 1 << 20;
  setsockopt(peer.fd.Get(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  std::vector<std::string> toPeer;
  std::vector<std::string> toOther;
  for (size_t i = 0; i < kMaxDatagramsPerSend + 10; ++i) {
    const size_t size = i % 7 == 6 ? 300 : i % 13 == 12 ? 20 : 1200;
    toPeer.push_back(std::string(size, char('A' + i % 26)));
    if (i % 17 == 5) toOther.push_back("other" + std::to_string(i));
  }
  PostTask(GetNetworkQueue(), [&] {
    size_t nextOther = 0;
    for (size_t i = 0; i < toPeer.size(); ++i) {
      EXPECT_TRUE(opened.socket->SendTo(peer.address, std::string(toPeer[i])).empty());
      if (i % 17 == 5) {
        EXPECT_TRUE(opened.socket->SendTo(other.address, std::string(toOther[nextOther++])).empty());
      }
      if (i == 10) {
        char probe[16];
        EXPECT_EQ(recv(other.fd.Get(), probe, sizeof probe, MSG_PEEK | MSG_DONTWAIT), -1) << "held back for now";
      }
    }
    // Behind the flush of what is still queued.
    PostTask(app.GetIdleQueue(), [this] { Quit(); });
  });
  RunLoop();
  auto drain = [](PlainUdp& plain) {
    std::vector<std::string> got;
    char buffer[2048];
    for (size_t i = 0; i < 1000; ++i) {
      const ssize_t n = recv(plain.fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      got.emplace_back(buffer, size_t(n));
    }
    return got;
  };
  EXPECT_EQ(drain(peer), toPeer);
  EXPECT_EQ(drain(other), toOther);
}

TEST_F(UdpSocketTest, ConnectedSocketToClosedPortIsReset) {
  PackedAddress closed;
  {
    PlainUdp probe;
    closed = probe.address;
  }
  auto opened = UdpConnect(PackedAddress(), closed);
  ASSERT_EQ(opened.code, 0u);
  EXPECT_EQ(opened.socket->GetRemoteAddress(), closed);
  PeerUser user;
  opened.socket->SetUser(&user);
  // Only the first writable report sends: a later one may already race the
  // port-unreachable answer, and a send then rightly hands the datagram back.
  bool sent = false;
  user.hook = [&](const std::string& what) {
    if (what == "writable" && !std::exchange(sent, true)) {
      EXPECT_TRUE(opened.socket->Send("ping").empty());
    }
    if (what.rfind("closed:", 0) == 0) Quit();
  };
  RunLoop();
  ASSERT_FALSE(user.events.empty());
  EXPECT_EQ(user.events.front(), "writable");
  EXPECT_EQ(user.events.back(), "closed:" + std::to_string(neterr::kConnectionReset));
  EXPECT_EQ(opened.socket->Send("late"), "late") << "a closed socket hands datagrams back";
}

TEST_F(UdpSocketTest, ConnectedPairExchangesDatagrams) {
  PlainUdp peer;
  auto opened = UdpConnect(test::Loopback4(), peer.address);
  ASSERT_EQ(opened.code, 0u);
  PeerUser user;
  opened.socket->SetUser(&user);
  bool sent = false;
  user.hook = [&](const std::string& what) {
    if (what == "writable" && !std::exchange(sent, true)) {
      EXPECT_TRUE(opened.socket->Send("hello").empty());
      char buffer[64];
      const ssize_t n = recv(peer.fd.Get(), buffer, sizeof buffer, 0);
      ASSERT_EQ(n, 5);
      peer.SendTo(opened.socket->GetLocalAddress(), std::string(buffer, 5) + "!");
    }
    if (what.rfind("message:", 0) == 0) Quit();
  };
  RunLoop();
  ASSERT_EQ(user.payloads.size(), 1u);
  EXPECT_EQ(user.payloads[0], "hello!");
}

TEST_F(UdpSocketTest, OpeningChecks) {
  auto mismatched = UdpConnect(test::Loopback4(), test::Loopback6(53));
  EXPECT_FALSE(mismatched.socket);
  EXPECT_NE(mismatched.code, 0u);

  auto group = UdpOpen(ParseAddress("239.255.255.250", 0));
  if (group.code == 0) {
    EXPECT_EQ(AddressToString(group.socket->GetLocalAddress()), "0.0.0.0");
  } else {
    std::printf("multicast join unavailable here (code %u)\n", group.code);
  }

  auto opened = UdpOpen(test::Loopback4());
  ASSERT_EQ(opened.code, 0u);
  auto* props = CastTo<IProp>(opened.socket.Get());
  ASSERT_NE(props, nullptr);
  props->Set(Value(UdpSocket::kDataKey), Value(uint32_t{42}));
  EXPECT_EQ(ValueLow32(props->Get(Value(UdpSocket::kDataKey))), 42u);
  EXPECT_EQ(ValueLow32(props->Get(Value(uint64_t{UdpSocket::kDataKey}))), 42u);
  EXPECT_TRUE(props->Get(Value("data")).IsEmpty());
}

TEST(UdpSendTunerTest, SteadyRateSetsTheBufferOnceAndNeverShrinks) {
  UdpSendTuner tuner(32768);
  uint32_t now = 5000;
  EXPECT_FALSE(tuner.Measure(now, true));
  std::vector<uint32_t> sizes;
  for (int i = 0; i < 6; ++i) {
    tuner.CountSent(1048576ull * 32 / 10);  // 1 MiB per second for 3.2 s
    now += 3200;
    sizes.push_back(tuner.Measure(now, true).value_or(0));
    if (i == 0) {
      EXPECT_EQ(tuner.Level(), 495u);
    }
  }
  EXPECT_EQ(sizes[0], 327680u);
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], 0u) << i;
  EXPECT_GT(tuner.Level(), 495u * 4 / 5);
  EXPECT_LE(tuner.Level(), 495u * 6 / 5);
  for (int i = 0; i < 5; ++i) {
    now += 3200;
    tuner.Measure(now, true);  // nothing sent
  }
  EXPECT_EQ(tuner.Size(), 327680u);
}

TEST(UdpSendTunerTest, FastLinkRateDoesNotWrap) {
  UdpSendTuner tuner(32768);
  tuner.Measure(0, true);
  tuner.CountSent(8'000'000'000ull);  // loopback can move this in 3.2 s
  EXPECT_EQ(tuner.Measure(3200, true), 2097152u);
  EXPECT_EQ(UdpSendTuner::SizeForLevel(7), 20480u);
  EXPECT_EQ(UdpSendTuner::SizeForLevel(8), 24576u);
  EXPECT_EQ(UdpSendTuner::SizeForLevel(4095), 1572864u);
}

TEST(UdpSendTunerTest, MeasurementsNeedTwoSecondsAndAutoTuning) {
  UdpSendTuner tuner(32768);
  tuner.Measure(100, true);
  tuner.CountSent(50'000'000);
  EXPECT_FALSE(tuner.Measure(2099, true));
  EXPECT_FALSE(tuner.Measure(2200, false));
  EXPECT_EQ(tuner.Size(), 32768u);
}

}  // namespace
}  // namespace bh
