#pragma once
// Helpers for the port-mapping tests: a UDP peer on loopback played by a
// thread, a loop fixture that runs the real loop in turns until something
// holds, and a log sink that keeps the lines.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket/SocketAddress.h"
#include "services/portmap/PortMapCommon.h"
#include "tests/net/NetTestSupport.h"

namespace bh::test {

// Bound on 127.0.0.1 (port chosen by the system); each datagram is kept and
// answered with whatever the responder gives (nothing for an empty text).
class FakeUdpPeer {
 public:
  using Responder = std::function<std::string(const std::string& request)>;

  explicit FakeUdpPeer(Responder responder) : responder_(std::move(responder)) {
    fd_ = Fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const PackedAddress local = Loopback4();
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    sockaddr* address = ToSockaddr(local, buffer, &length);
    bind(fd_.Get(), address, length);
    length = sizeof buffer;
    getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&buffer), &length);
    address_ = FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), length);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeUdpPeer() {
    stop_ = true;
    thread_.join();
  }

  uint16_t Port() const { return PackedPort(address_); }
  const PackedAddress& Address() const { return address_; }
  std::vector<std::string> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }
  // Sends `bytes` to `to` from this peer's socket.
  void SendTo(const PackedAddress& to, const std::string& bytes) {
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    sockaddr* address = ToSockaddr(to, buffer, &length);
    sendto(fd_.Get(), bytes.data(), bytes.size(), 0, address, length);
  }
  PackedAddress LastSender() {
    std::lock_guard lock(mutex_);
    return lastSender_;
  }

 private:
  void Serve() {
    // Bounded: the destructor sets stop_, and each wait lasts 20 ms at most.
    while (!stop_) {
      pollfd p{fd_.Get(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char data[2048];
      SocketAddressBuffer from;
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(fd_.Get(), data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) continue;
      const std::string request(data, size_t(n));
      const PackedAddress sender = FromSockaddr(reinterpret_cast<sockaddr*>(&from), length);
      std::string reply = responder_ ? responder_(request) : std::string();
      {
        std::lock_guard lock(mutex_);
        received_.push_back(request);
        lastSender_ = sender;
      }
      if (!reply.empty()) sendto(fd_.Get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }

  Responder responder_;
  Fd fd_;
  PackedAddress address_;
  std::mutex mutex_;
  std::vector<std::string> received_;
  PackedAddress lastSender_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct LogLine {
  uint32_t level;
  std::string text;
};

class PortMapLoopTest : public NetLoopTest {
 protected:
  ~PortMapLoopTest() override {
    GetPortMapWirePorts() = PortMapWirePorts();
    Soon([this] { Quit(); });
    RunLoop();
  }

  // Runs the loop in turns until `done` holds or ten seconds of real time
  // have passed.
  bool RunUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      Soon([this] { Quit(); });
      RunLoop();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::yield();
    }
  }
  // A few turns of the loop, for work that is already queued.
  void Turns(int count = 5) {
    for (int i = 0; i < count; ++i) {
      Soon([this] { Quit(); });
      RunLoop();
    }
  }
  void Advance(uint64_t milliseconds) {
    clock->AdvanceMilliseconds(milliseconds);
    Turns();
  }

  PortMapLogSink Sink() {
    return [this](uint32_t level, PortMapText text) { lines.push_back({level, text()}); };
  }
  bool Logged(uint32_t level, const std::string& text) const {
    for (const LogLine& line : lines) {
      if (line.level == level && line.text == text) return true;
    }
    return false;
  }
  std::string AllLines() const {
    std::string all;
    for (const LogLine& line : lines) all += std::to_string(line.level) + ": " + line.text + "\n";
    return all;
  }

  std::vector<LogLine> lines;
};

}  // namespace bh::test
