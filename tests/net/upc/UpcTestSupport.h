#pragma once
// Loop fixtures for the transport: two shared ports on loopback, an
// accepting side on one, stream users that send and check a byte pattern,
// and an impairing relay thread (loss, delay, reordering) for paths without
// the kernel's network emulator.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "net/NetworkLoop.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketEventThread.h"
#include "net/socket/UdpSocket.h"
#include "net/upc/UdpPortMux.h"
#include "net/upc/UdpPortViews.h"
#include "net/upc/UpcPacket.h"
#include "net/upc/UpcProvider.h"
#include "net/upc/UpcSettings.h"
#include "net/upc/UpcSocket.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/NetTestSupport.h"

namespace bh::test {

inline uint8_t UpcPatternByte(uint64_t i) { return uint8_t((i * 2654435761u) >> 11) ^ uint8_t(i >> 16); }

// Sends `total` pattern bytes as the stream takes them, then closes.
class PatternSender final : public IStrmSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId ? this : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void Start(InterfacePtr<IStrmSocket> s, uint64_t bytes) {
    stream = std::move(s);
    total = bytes;
    stream->SetUser(this);
    OnWritable();
  }
  void OnReceived(std::string&&) override {}
  void OnWritable() override {
    // Bounded: each turn offers one chunk and stops when the stream is full.
    for (int turns = 0; turns < 4096 && stream; ++turns) {
      if (pending.empty()) {
        if (sent == total) {
          stream->Close();
          stream = nullptr;
          return;
        }
        const uint64_t n = std::min<uint64_t>(65536, total - sent);
        pending.resize(n);
        for (uint64_t i = 0; i < n; ++i) pending[i] = char(UpcPatternByte(sent + i));
        sent += n;
      }
      pending = stream->Send(std::move(pending));
      if (!pending.empty()) return;
    }
  }
  uint32_t PendingOutputBytes() override { return uint32_t(pending.size()); }
  void OnClosed(NetErrorCode code) override {
    closedCode = int64_t(code);
    stream = nullptr;
  }

  InterfacePtr<IStrmSocket> stream;
  uint64_t total = 0;
  uint64_t sent = 0;
  std::string pending;
  int64_t closedCode = -1;
};

// Checks the pattern as it arrives; `onClosed` runs when the stream ends.
class PatternReceiver final : public IStrmSocketUser, public IListeningSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    if (id == IListeningSocketUser::kId) return static_cast<IListeningSocketUser*>(this);
    if (id == IObj::kId || id == IStrmSocketUser::kId) return static_cast<IStrmSocketUser*>(this);
    return nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnAccepted(InterfacePtr<ISocket> connection) override {
    ++accepted;
    stream = InterfacePtr<IStrmSocket>(connection);
    if (auto* upc = CastTo<UpcSocket>(stream.Get())) {
      upc->SetRecvBufferSize(recvBuffer);
      upc->SetSendBufferSize(recvBuffer);
    }
    stream->SetUser(static_cast<IStrmSocketUser*>(this));
  }
  void OnReceived(std::string&& bytes) override {
    for (size_t i = 0; i < bytes.size() && intact; ++i) {
      if (uint8_t(bytes[i]) != UpcPatternByte(received + i)) intact = false;
    }
    received += bytes.size();
  }
  void OnWritable() override {}
  uint32_t PendingOutputBytes() override { return 0; }
  void OnClosed(NetErrorCode code) override {
    closedCode = int64_t(code);
    stream = nullptr;
    if (onClosed) onClosed();
  }

  InterfacePtr<IStrmSocket> stream;
  uint64_t received = 0;
  bool intact = true;
  int accepted = 0;
  int64_t closedCode = -1;
  uint32_t recvBuffer = 16384;
  std::function<void()> onClosed;
};

// The loop on the manual clock, for tests whose peer runs on a thread of
// its own.
class UpcLoopTest : public NetLoopTest {
 protected:
  // From a peer thread: waits until `ready` holds on the loop. The loop
  // checks it again each time it has run dry of other work, so it is seen
  // right after the event that makes it true, however slowly a loaded
  // machine delivers that event; the bound only keeps a fault from hanging.
  struct LoopWaiter {
    std::function<bool()> ready;
    std::promise<void> met;
    bool done = false;  // loop thread only
  };
  void CheckOnLoop(const std::shared_ptr<LoopWaiter>& waiter) {
    if (waiter->done) return;
    if (waiter->ready()) {
      waiter->done = true;
      waiter->met.set_value();
      return;
    }
    Post(app.GetIdleQueue(), [this, waiter] { CheckOnLoop(waiter); });
  }
  bool AwaitOnLoop(std::function<bool()> ready) {
    auto waiter = std::make_shared<LoopWaiter>();
    waiter->ready = std::move(ready);
    std::future<void> met = waiter->met.get_future();
    Soon([this, waiter] { CheckOnLoop(waiter); });
    if (met.wait_for(std::chrono::minutes(2)) == std::future_status::ready) return true;
    bool held = false;
    OnLoop([&] {
      held = waiter->done;
      waiter->done = true;
    });
    return held;
  }
};

// The real loop on the real clock (transfers depend on the time passing),
// with a watchdog of its own length.
class UpcRealLoopTest : public ::testing::Test {
 protected:
  UpcRealLoopTest() : saved_(GetUpcSettings()) { SocketEventThread::StopSocketEventThreads(); }
  ~UpcRealLoopTest() override {
    watchdog_.reset();
    SocketEventThread::StopSocketEventThreads();
    GetUpcSettings() = saved_;
  }
  void RunLoop(std::chrono::seconds limit) {
    watchdog_ = std::make_unique<Watchdog>(messages, limit);
    app.RunStartupHooks();
    app.RunMainLoop();
    EXPECT_FALSE(watchdog_->Fired()) << "the loop had to be ended by the watchdog";
    watchdog_->Stop();
  }
  // Quits the loop once no connection is open any more (checked each tick).
  void QuitWhenAllClosed() {
    allClosed_.SetOwner(&app.GetFastTickList());
    allClosed_.SetOnRun([this] {
      if (UpcOpenConnectionCount() == 0) {
        app.Quit(0);
      } else {
        allClosed_.Post();
      }
    });
    allClosed_.Post();
  }
  static InterfacePtr<UdpPortMux> OpenMux(const PackedAddress& local) {
    auto opened = UdpOpen(local);
    EXPECT_EQ(opened.code, 0u);
    return CreateUdpPortMux(std::move(opened.socket));
  }

  UpcSettings saved_;
  platform::MessageQueue messages;
  platform::TimerThread timers;
  Application app{messages, timers};
  ScopedNetworkApplication network{app};
  std::unique_ptr<Watchdog> watchdog_;
  CountingTask allClosed_;
};

// A datagram relay on its own thread between one client and one server:
// drops a share, delays each datagram by a base plus a random jitter (which
// reorders them), and forwards. The random source is seeded: the same run
// every time.
class ImpairingRelay {
 public:
  ImpairingRelay(PackedAddress server, double loss, int delayUs, int jitterUs)
      : server_(std::move(server)), loss_(loss), delayUs_(delayUs), jitterUs_(jitterUs) {
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    ToSockaddr(Loopback4(), buffer, &length);
    bind(fd_.Get(), reinterpret_cast<sockaddr*>(&buffer), length);
    length = sizeof buffer;
    getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&buffer), &length);
    address = FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), length);
    thread_ = std::thread([this] { Run(); });
  }
  ~ImpairingRelay() {
    stop_ = true;
    thread_.join();
  }
  PackedAddress address;
  std::atomic<uint64_t> dropped{0};
  std::atomic<uint64_t> forwarded{0};
  // When set before traffic starts: the data packet that is the Nth
  // datagram towards the server is lost, and so are this many more sends
  // of its sequence number, which leaves a hole only a time-out repairs.
  uint64_t holeAtDatagram = 0;
  int holeResendsLost = 0;

 private:
  using Clock = std::chrono::steady_clock;
  void Run() {
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<int> jitter(0, jitterUs_);
    std::multimap<Clock::time_point, std::pair<PackedAddress, std::string>> due;
    PackedAddress client;
    char buffer[2048];
    while (!stop_) {
      int waitMs = 5;
      if (!due.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due.begin()->first - Clock::now());
        waitMs = int(std::clamp<int64_t>(left.count(), 0, 5));
      }
      pollfd p{fd_.Get(), POLLIN, 0};
      if (poll(&p, 1, waitMs) > 0) {
        // Bounded drain of what is queued now.
        for (int i = 0; i < 256; ++i) {
          SocketAddressBuffer from;
          socklen_t fromLength = sizeof from;
          const ssize_t n = recvfrom(fd_.Get(), buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
          if (n < 0) break;
          const PackedAddress sender = FromSockaddr(reinterpret_cast<sockaddr*>(&from), fromLength);
          if (sender != server_) client = sender;
          const PackedAddress to = sender == server_ ? client : server_;
          if (to.empty()) continue;
          if (chance(random) < loss_) {
            ++dropped;
            continue;
          }
          if (to == server_ && holeAtDatagram != 0 && size_t(n) > kUpcHeaderSize) {
            const UpcHeader h = ReadUpcHeader(std::string_view(buffer, size_t(n)));
            ++towardsServer;
            if (h.type == kUpcData && towardsServer >= holeAtDatagram && !holeSequence) holeSequence = h.sequence;
            if (h.type == kUpcData && holeSequence && h.sequence == *holeSequence && holeLosses <= holeResendsLost) {
              ++holeLosses;
              ++dropped;
              continue;
            }
          }
          const auto when = Clock::now() + std::chrono::microseconds(delayUs_ + jitter(random));
          due.emplace(when, std::make_pair(to, std::string(buffer, size_t(n))));
        }
      }
      const auto now = Clock::now();
      while (!due.empty() && due.begin()->first <= now) {
        SocketAddressBuffer to;
        socklen_t toLength = 0;
        ToSockaddr(due.begin()->second.first, to, &toLength);
        const std::string& bytes = due.begin()->second.second;
        sendto(fd_.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), toLength);
        ++forwarded;
        due.erase(due.begin());
      }
    }
  }

  Fd fd_{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  PackedAddress server_;
  uint64_t towardsServer = 0;
  std::optional<uint16_t> holeSequence;
  int holeLosses = 0;
  double loss_;
  int delayUs_;
  int jitterUs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bh::test
