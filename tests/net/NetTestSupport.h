#pragma once
// Helpers for the network tests: a loop fixture whose application runs the
// network's work, plain blocking loopback peers, and socket users that log
// what they hear.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/lifetime/LiveObjectCount.h"
#include "core/registry/RootObject.h"
#include "net/NetworkLoop.h"
#include "net/address/PackedAddress.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketAddress.h"
#include "net/socket/SocketEventThread.h"
#include "net/throttle/Throttle.h"
#include "net/throttle/ThrottleRegistry.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/Fd.h"
#include "tests/support/LeftoverCheck.h"

namespace bh::test {

// Throttles tick on in whatever loop the network points at next, a watched
// socket keeps reporting into it, and a counted object left alive holds
// what it points to: none may outlive its test. The root object lives for
// the process; it is made here, so that the first test to use it is not
// taken for its owner.
inline const bool kWatchLiveObjects = WatchForLeftovers("live objects", [] {
  GetRootObject();
  return GetLiveObjectCount();
});
inline const bool kWatchThrottles = WatchForLeftovers("registered throttles", [] {
  return uint64_t(ThrottleRegistry::Get().Count(ThrottleDirection::Incoming) +
                  ThrottleRegistry::Get().Count(ThrottleDirection::Outgoing));
});
inline const bool kWatchSockets = WatchForLeftovers("sockets on event threads", [] {
  uint64_t sockets = 0;
  for (size_t i = 0; i < SocketEventThread::ThreadCount(); ++i) sockets += SocketEventThread::SocketCountOfThread(i);
  return sockets;
});

inline PackedAddress Loopback4(uint16_t port = 0) { return ParseAddress("127.0.0.1", port); }
inline PackedAddress Loopback6(uint16_t port = 0) { return ParseAddress("::1", port); }

// Runs the real main loop with the network pointed at it. Each test starts
// with no event thread and leaves none behind.
class NetLoopTest : public LoopTest {
 protected:
  NetLoopTest() { SocketEventThread::StopSocketEventThreads(); }
  ~NetLoopTest() override { SocketEventThread::StopSocketEventThreads(); }

  // Runs the loop until something quits it; may be called again.
  void RunLoop() {
    app.RunStartupHooks();  // clears the quit of an earlier run
    LoopTest::RunLoop();
  }
  void Quit() { app.Quit(0); }
  // Runs `fn` on the loop once it runs.
  void Soon(std::function<void()> fn) { Post(app.GetNormalQueue(), std::move(fn)); }

  // From a client thread: runs `fn` on the loop and waits for it.
  void OnLoop(const std::function<void()>& fn) { RunOnLoop(app.GetNormalQueue(), fn); }
  // From a client thread: asks the loop until `ready` holds (bounded).
  bool WaitOnLoop(const std::function<bool()>& ready) { return AskLoopUntil(app.GetNormalQueue(), ready); }

  ScopedNetworkApplication network{app};
};

inline bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A blocking client connection to `address` (which must be listening).
inline Fd ConnectBlocking(const PackedAddress& address) {
  SocketAddressBuffer buffer;
  socklen_t length = 0;
  sockaddr* target = ToSockaddr(address, buffer, &length);
  Fd fd(socket(IsPackedIpv6(address) ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || connect(fd.Get(), target, length) != 0) return Fd();
  return fd;
}

// A blocking listening socket of the system on a free loopback port.
struct PlainListener {
  Fd fd;
  PackedAddress address;

  explicit PlainListener(const PackedAddress& local = Loopback4()) {
    fd = Fd(socket(IsPackedIpv6(local) ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    sockaddr* target = ToSockaddr(local, buffer, &length);
    if (bind(fd.Get(), target, length) != 0 || listen(fd.Get(), 16) != 0) return;
    length = sizeof buffer;
    getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&buffer), &length);
    address = FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), length);
  }
  Fd Accept() { return Fd(accept4(fd.Get(), nullptr, nullptr, SOCK_CLOEXEC)); }
};

// A port on which nothing listens: bound, never listening, then closed.
inline PackedAddress ClosedLoopbackPort() {
  PlainListener probe;
  const PackedAddress address = probe.address;
  return address;
}

inline bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Reads (a socket or a pipe) until `count` bytes came or the writer closed.
inline std::string ReadCount(int fd, size_t count) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < count) {
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n <= 0) break;
    bytes.append(buffer, size_t(n));
  }
  return bytes;
}

// A user of a buffered connection that logs its calls ("writable",
// "readable", "closed:<code>") and runs an optional hook after each.
class LoggingBufferedUser final : public IBufferedSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IBufferedSocketUser::kId
               ? static_cast<IBufferedSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override { Note("closed:" + std::to_string(code)); }
  void OnReadable() override { Note("readable"); }
  void OnWritable() override { Note("writable"); }
  uint32_t PendingOutputBytes() override { return 0; }

  std::string Joined() const {
    std::string all;
    for (const std::string& e : events) all += (all.empty() ? "" : " ") + e;
    return all;
  }

  std::vector<std::string> events;
  std::function<void(const std::string&)> hook;

 private:
  void Note(const std::string& what) {
    events.push_back(what);
    if (hook) hook(what);
  }
};

}  // namespace bh::test
