// The reliable UDP transport against the kernel's TCP on the same path, in
// one run: both ends of each connection live in this process and are driven
// by the same main loop over loopback, the TCP connection through the
// network core's own socket and stream adapter, so the two differ only in
// the transport.
//
// Throughput: one connection moves kBulkBytes one way as fast as it takes
// them; MB/s of each and their ratio (ours / TCP).
// Round trip: one connection echoes a kPingBytes message kPings times, one
// at a time; mean microseconds of each and their ratio (ours / TCP).
// Queuing: during our bulk run the sender samples its smoothed one-way
// queuing delay (above the path's minimum) at each writable turn; the mean
// is upc_queue_us, with the packets it lost and resent.
//
// Each connection is given 2 MB of stream buffers, and our UDP port the
// largest receive buffer its setting allows, so that a window's worth of
// datagrams fits where the kernel queues them (TCP sizes its own).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "net/NetworkLoop.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketEventThread.h"
#include "net/socket/TcpListener.h"
#include "net/socket/TcpSocket.h"
#include "net/socket/UdpSocket.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/upc/UdpPortMux.h"
#include "net/upc/UdpPortViews.h"
#include "net/upc/UpcProvider.h"
#include "net/upc/UpcSocket.h"
#include "platform/MessageQueue.h"
#include "platform/TimerThread.h"

namespace bh {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kBulkBytes = uint64_t(64) << 20;
constexpr size_t kChunk = 65536;
constexpr size_t kPingBytes = 64;
constexpr int kPings = 2000;
constexpr int kWarmUpPings = 20;
constexpr uint32_t kUpcBuffer = 2000000;

// One end of the measured connection. The sending end of a bulk run offers
// bytes as the stream takes them; the receiving end counts. In a ping run
// the client sends a message and waits for all of it to come back, the
// server echoes what it receives.
class End final : public IStrmSocketUser {
 public:
  enum class Role { BulkSender, BulkReceiver, Pinger, Echoer };

  End(Role role, std::function<void()> finished) : role_(role), finished_(std::move(finished)) {}

  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId ? this : nullptr;
  }
  void AddRef() override {}
  void Release() override {}

  void Attach(InterfacePtr<IStrmSocket> stream) {
    stream_ = std::move(stream);
    stream_->SetUser(this);
  }
  void Begin() {
    started_ = Clock::now();
    if (role_ == Role::BulkSender) OnWritable();
    if (role_ == Role::Pinger) Ping();
  }
  void Stop() {
    if (stream_) {
      stream_->SetUser(nullptr);
      stream_->Close();
      stream_ = nullptr;
    }
  }

  void OnReceived(std::string&& bytes) override {
    switch (role_) {
      case Role::BulkReceiver:
        received_ += bytes.size();
        if (received_ >= kBulkBytes) Finish();
        break;
      case Role::Echoer:
        pending_ += bytes;
        Flush();
        break;
      case Role::Pinger:
        received_ += bytes.size();
        if (received_ >= kPingBytes) {
          received_ = 0;
          if (++pings_ == kWarmUpPings) {
            started_ = Clock::now();
          }
          if (pings_ == kWarmUpPings + kPings) {
            Finish();
          } else {
            Ping();
          }
        }
        break;
      case Role::BulkSender:
        break;
    }
  }
  void OnWritable() override {
    if (role_ == Role::BulkSender) {
      if (auto* upc = stream_ ? CastTo<UpcSocket>(stream_.Get()) : nullptr) {
        queueDelaySum += upc->OutgoingQueueDelay();
        ++queueDelaySamples;
        lost = upc->LostPackets();
      }
      // Bounded: each turn offers one chunk and stops when the stream is full.
      for (int turns = 0; turns < 4096 && stream_ && (sent_ < kBulkBytes || !pending_.empty()); ++turns) {
        if (pending_.empty()) {
          pending_.assign(size_t(std::min<uint64_t>(kChunk, kBulkBytes - sent_)), 'b');
          sent_ += pending_.size();
        }
        pending_ = stream_->Send(std::move(pending_));
        // A short send leaves the stream full; the next send is refused,
        // which is what asks for the writable turn.
        if (!pending_.empty()) pending_ = stream_->Send(std::move(pending_));
        if (!pending_.empty()) return;
      }
      return;
    }
    Flush();
  }
  uint32_t PendingOutputBytes() override { return uint32_t(pending_.size()); }
  void OnClosed(NetErrorCode) override { stream_ = nullptr; }

  double Seconds() const { return std::chrono::duration<double>(ended_ - started_).count(); }

  double queueDelaySum = 0;
  uint64_t queueDelaySamples = 0;
  uint32_t lost = 0;

 private:
  void Ping() {
    pending_.assign(kPingBytes, 'p');
    Flush();
  }
  void Flush() {
    if (!stream_ || pending_.empty()) return;
    pending_ = stream_->Send(std::move(pending_));
  }
  void Finish() {
    ended_ = Clock::now();
    if (finished_) finished_();
  }

  Role role_;
  std::function<void()> finished_;
  InterfacePtr<IStrmSocket> stream_;
  std::string pending_;
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  int pings_ = 0;
  Clock::time_point started_;
  Clock::time_point ended_;
};

// Takes the accepted connection and starts both ends once both are there.
class Acceptor final : public IListeningSocketUser {
 public:
  explicit Acceptor(std::function<void(InterfacePtr<IStrmSocket>)> accepted) : accepted_(std::move(accepted)) {}
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IListeningSocketUser::kId ? this : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {}
  void OnAccepted(InterfacePtr<ISocket> connection) override {
    if (auto stream = InterfacePtr<IStrmSocket>(connection)) {
      accepted_(std::move(stream));
    } else if (auto buffered = InterfacePtr<IBufferedSocket>(connection)) {
      accepted_(WrapObject(std::move(buffered)));
    }
  }

 private:
  std::function<void(InterfacePtr<IStrmSocket>)> accepted_;
};

class Harness {
 public:
  Harness() { SocketEventThread::StopSocketEventThreads(); }
  ~Harness() { SocketEventThread::StopSocketEventThreads(); }

  enum class Transport { Tcp, Upc };

  struct Queuing {
    double delaySum = 0;
    uint64_t samples = 0;
    uint64_t lost = 0;
  };

  // Seconds the server end (bulk) or the client end (ping) measured.
  double Run(Transport transport, bool bulk, Queuing* queuing = nullptr) {
    End client(bulk ? End::Role::BulkSender : End::Role::Pinger, bulk ? std::function<void()>() : Quit());
    End server(bulk ? End::Role::BulkReceiver : End::Role::Echoer, bulk ? Quit() : std::function<void()>());
    int attached = 0;
    auto attachedOne = [&] {
      if (++attached == 2) {
        server.Begin();
        client.Begin();
      }
    };
    Acceptor acceptor([&](InterfacePtr<IStrmSocket> stream) {
      if (auto* upc = CastTo<UpcSocket>(stream.Get())) {
        upc->SetRecvBufferSize(kUpcBuffer);
        upc->SetSendBufferSize(kUpcBuffer);
      }
      server.Attach(std::move(stream));
      attachedOne();
    });
    InterfacePtr<IListeningSocket> listener;
    InterfacePtr<UdpPortMux> serverPort;
    InterfacePtr<UdpPortMux> clientPort;
    std::function<void()> cancel;
    PostTask(app.GetNormalQueue(), [&] {
      if (transport == Transport::Tcp) {
        listener = TcpListen(ParseAddress("127.0.0.1", 0)).listener;
        listener->SetUser(&acceptor);
        cancel = TcpConnect(PackedAddress(), listener->GetLocalAddress(),
                            [&](InterfacePtr<IBufferedSocket> socket, NetErrorCode) {
                              if (!socket) return;
                              client.Attach(WrapObject(std::move(socket)));
                              attachedOne();
                            });
        return;
      }
      serverPort = CreateUdpPortMux(UdpOpen(ParseAddress("127.0.0.1", 0)).socket);
      clientPort = CreateUdpPortMux(UdpOpen(ParseAddress("127.0.0.1", 0)).socket);
      auto provider = CreateUpcProvider(serverPort);
      provider->SetUser(&acceptor);
      listener = InterfacePtr<IListeningSocket>(static_cast<IListeningSocket*>(provider.Get()));
      cancel = UpcConnect(CreateUdpPeerView(clientPort, serverPort->GetLocalAddress(), 100),
                          [&](InterfacePtr<IStrmSocket> stream, NetErrorCode) {
                            if (!stream) return;
                            if (auto* upc = CastTo<UpcSocket>(stream.Get())) {
                              upc->SetRecvBufferSize(kUpcBuffer);
                              upc->SetSendBufferSize(kUpcBuffer);
                            }
                            client.Attach(std::move(stream));
                            attachedOne();
                          });
    });
    app.RunStartupHooks();  // clears the quit of the last run
    app.RunMainLoop();
    if (queuing) {
      queuing->delaySum += client.queueDelaySum;
      queuing->samples += client.queueDelaySamples;
      queuing->lost += client.lost;
    }
    // Tear down on the loop's thread, the connections first.
    client.Stop();
    server.Stop();
    cancel = nullptr;
    if (listener) listener->Close();
    if (serverPort) serverPort->Close();
    if (clientPort) clientPort->Close();
    return bulk ? server.Seconds() : client.Seconds();
  }

  platform::MessageQueue messages;
  platform::TimerThread timers;
  Application app{messages, timers};

 private:
  std::function<void()> Quit() {
    return [this] { PostTask(app.GetNormalQueue(), [this] { app.Quit(0); }); };
  }
  ScopedNetworkApplication scope_{app};
};

void UpcVsTcp(benchmark::State& state) {
  const UdpSettings savedUdp = GetUdpSettings();
  GetUdpSettings().portReceiveBuffer = 1048576;
  Harness harness;
  Harness::Queuing queuing;
  double tcpBulk = 0, upcBulk = 0, tcpPing = 0, upcPing = 0;
  for (auto _ : state) {
    tcpBulk += harness.Run(Harness::Transport::Tcp, true);
    upcBulk += harness.Run(Harness::Transport::Upc, true, &queuing);
    tcpPing += harness.Run(Harness::Transport::Tcp, false);
    upcPing += harness.Run(Harness::Transport::Upc, false);
  }
  const double runs = double(state.iterations());
  const double mb = double(kBulkBytes) / 1e6;
  state.counters["tcp_MBps"] = mb * runs / tcpBulk;
  state.counters["upc_MBps"] = mb * runs / upcBulk;
  state.counters["throughput_ratio"] = tcpBulk / upcBulk;
  state.counters["tcp_rtt_us"] = tcpPing / runs / kPings * 1e6;
  state.counters["upc_rtt_us"] = upcPing / runs / kPings * 1e6;
  state.counters["rtt_ratio"] = upcPing / tcpPing;
  state.counters["upc_queue_us"] = queuing.samples ? queuing.delaySum / double(queuing.samples) : 0;
  state.counters["upc_lost"] = double(queuing.lost) / runs;
  GetUdpSettings() = savedUdp;
}
BENCHMARK(UpcVsTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace bh
