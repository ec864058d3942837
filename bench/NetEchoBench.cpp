// An echo server over loopback built the way the server's connections are:
// a TcpListener accepts, each connection is wrapped into a stream, and every
// byte travels through the socket event threads and the main loop. Clients
// are plain blocking sockets on threads of their own.
//
// EchoThroughput: bytes per second echoed (counted once) by N connections at
// the same time, each sending a chunk and waiting for its echo.
// ConnectionRate: connections per second, each connecting, sending a short
// message, reading the echo and seeing the server close, with a number of
// idle connections kept open beside them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "net/NetworkLoop.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketAddress.h"
#include "net/socket/SocketEventThread.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "platform/MessageQueue.h"
#include "platform/TimerThread.h"

namespace bh {
namespace {

// Many connections need many descriptors: take the hard limit, as the
// program does at start.
const bool gLimitRaised = [] {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  return true;
}();

class EchoServer;

// One accepted connection: sends back what it receives; with `closeAfter`
// set it closes once it has echoed that many bytes.
class EchoConnection final : public IStrmSocketUser {
 public:
  EchoConnection(EchoServer& server, InterfacePtr<IStrmSocket> stream, size_t closeAfter);

  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId
               ? static_cast<IStrmSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override { Finish(); }
  void OnReceived(std::string&& bytes) override {
    if (pending_.empty()) {
      pending_ = std::move(bytes);
    } else {
      pending_ += bytes;
    }
    Flush();
  }
  void OnWritable() override { Flush(); }
  uint32_t PendingOutputBytes() override { return uint32_t(pending_.size()); }

 private:
  void Flush() {
    // Offer until everything went or a send took nothing (it would block:
    // OnWritable comes when there is room again).
    while (!pending_.empty() && stream_) {
      const size_t before = pending_.size();
      pending_ = stream_->Send(std::move(pending_));
      echoed_ += before - pending_.size();
      if (pending_.size() == before) break;
    }
    if (closeAfter_ != 0 && echoed_ >= closeAfter_ && pending_.empty()) Finish();
  }
  void Finish();

  EchoServer& server_;
  InterfacePtr<IStrmSocket> stream_;
  std::string pending_;
  size_t echoed_ = 0;
  size_t closeAfter_;
};

class EchoServer final : public IListeningSocketUser {
 public:
  explicit EchoServer(size_t closeAfter) : closeAfter_(closeAfter) {
    ListenResult result = TcpListen(ParseAddress("127.0.0.1", 0));
    listener_ = result.listener;
    listener_->SetUser(this);
    address_ = listener_->GetLocalAddress();
  }
  ~EchoServer() {
    listener_->Close();
    for (EchoConnection* c : std::unordered_set<EchoConnection*>(connections_)) delete c;
    SocketEventThread::StopSocketEventThreads();
  }

  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IListeningSocketUser::kId
               ? static_cast<IListeningSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {}
  void OnAccepted(InterfacePtr<ISocket> connection) override {
    connections_.insert(
        new EchoConnection(*this, WrapObject(InterfacePtr<IBufferedSocket>(connection)), closeAfter_));
  }
  void Forget(EchoConnection* c) { connections_.erase(c); }

  // Runs the main loop until `clients` have all called Done.
  template <class Client>
  void Run(int clients, Client&& client) {
    std::atomic<int> left{clients};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        client(i);
        if (--left == 0) PostTask(app.GetNormalQueue(), [this] { app.Quit(0); });
      });
    }
    app.RunStartupHooks();  // clears the quit of the last run
    app.RunMainLoop();
    for (std::thread& t : threads) t.join();
  }

  const PackedAddress& Address() const { return address_; }

  platform::MessageQueue messages;
  platform::TimerThread timers;
  Application app{messages, timers};

 private:
  ScopedNetworkApplication scope_{app};
  size_t closeAfter_;
  InterfacePtr<IListeningSocket> listener_;
  PackedAddress address_;
  std::unordered_set<EchoConnection*> connections_;
};

EchoConnection::EchoConnection(EchoServer& server, InterfacePtr<IStrmSocket> stream, size_t closeAfter)
    : server_(server), stream_(std::move(stream)), closeAfter_(closeAfter) {
  stream_->SetUser(this);
}

void EchoConnection::Finish() {
  if (stream_) stream_->Close();
  server_.Forget(this);
  delete this;
}

int Connect(const PackedAddress& address) {
  SocketAddressBuffer buffer;
  socklen_t length = 0;
  sockaddr* target = ToSockaddr(address, buffer, &length);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, target, length) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool ReceiveAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

constexpr size_t kChunk = 16384;
constexpr size_t kBytesPerRound = size_t(64) << 20;

void EchoThroughput(benchmark::State& state) {
  const int connections = int(state.range(0));
  const int clientThreads = std::min(connections, 4);
  const size_t rounds = std::max<size_t>(1, kBytesPerRound / kChunk / size_t(connections));
  EchoServer server(0);
  std::atomic<size_t> failures{0};
  // The connections are made once, outside the timing: a burst of hundreds
  // of connects overflows the listen backlog of 64 and waits for the
  // clients' SYN retries, which is not what this measures.
  std::vector<std::vector<int>> fds(static_cast<size_t>(clientThreads));
  server.Run(clientThreads, [&](int thread) {
    for (int c = thread; c < connections; c += clientThreads) {
      fds[size_t(thread)].push_back(Connect(server.Address()));
    }
  });
  for (auto _ : state) {
    server.Run(clientThreads, [&](int thread) {
      std::string out(kChunk, 'e');
      std::string in(kChunk, '\0');
      for (size_t r = 0; r < rounds; ++r) {
        for (int fd : fds[size_t(thread)]) {
          if (!SendAll(fd, out.data(), out.size())) ++failures;
        }
        for (int fd : fds[size_t(thread)]) {
          if (!ReceiveAll(fd, in.data(), in.size())) ++failures;
        }
      }
    });
  }
  for (auto& list : fds) {
    for (int fd : list) close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rounds * kChunk) * connections);
  state.counters["failures"] = double(failures.load());
}
BENCHMARK(EchoThroughput)->Arg(1)->Arg(16)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void ConnectionRate(benchmark::State& state) {
  const int idle = int(state.range(0));
  constexpr int kClientThreads = 4;
  constexpr int kConnectionsPerThread = 500;
  constexpr size_t kMessage = 64;
  EchoServer server(kMessage);
  // Idle connections the event threads watch meanwhile (closed by the
  // server after an echo only, so they stay).
  std::vector<int> idleFds(size_t(idle), -1);
  server.Run(kClientThreads, [&](int thread) {
    for (int i = thread; i < idle; i += kClientThreads) idleFds[size_t(i)] = Connect(server.Address());
  });
  std::atomic<size_t> failures{0};
  for (auto _ : state) {
    server.Run(kClientThreads, [&](int) {
      char out[kMessage];
      char in[kMessage];
      std::memset(out, 'c', sizeof out);
      for (int i = 0; i < kConnectionsPerThread; ++i) {
        const int fd = Connect(server.Address());
        if (fd < 0 || !SendAll(fd, out, sizeof out) || !ReceiveAll(fd, in, sizeof in)) ++failures;
        // The server closes first; its end is seen here.
        if (fd >= 0 && recv(fd, in, 1, 0) != 0) ++failures;
        if (fd >= 0) close(fd);
      }
    });
  }
  for (int fd : idleFds) close(fd);
  state.SetItemsProcessed(int64_t(state.iterations()) * kClientThreads * kConnectionsPerThread);
  state.counters["failures"] = double(failures.load());
  state.counters["event_threads"] = double(SocketEventThread::ThreadCount());
}
BENCHMARK(ConnectionRate)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace bh
