#pragma once
// The harness the benchmarks of the reliable UDP transport share with TCP:
// both ends of one connection live in this process and are driven by the
// same main loop, the TCP connection through the network core's own socket
// and stream adapter, ours through a shared UDP port, its provider and
// UpcConnect, so the two differ only in the transport.
//
// A Path says where each end's sockets are made: the addresses to bind and,
// for a path between network namespaces, what to call on the main loop's
// thread before making the server's sockets and the client's (the sockets
// stay in the namespace they were made in) and after both.
//
// Bulk runs move Work::bulkBytes one way as fast as the stream takes them;
// ping runs echo a Work::pingBytes message Work::pings times, one at a time,
// after Work::warmUpPings that are not timed. During a bulk run over our
// transport the sender samples its smoothed one-way queuing delay (above the
// path's minimum) at each writable turn, and its lost and resent packets.
//
// Each of our connections is given Work::upcBuffer bytes of stream buffers;
// TCP's sockets keep the network core's own sizes unless Work::tcpBuffer
// gives them others.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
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

namespace bh::upcbench {

using Clock = std::chrono::steady_clock;

struct Work {
  uint64_t bulkBytes = uint64_t(64) << 20;
  size_t chunk = 65536;
  size_t pingBytes = 64;
  int pings = 2000;
  int warmUpPings = 20;
  uint32_t upcBuffer = 2000000;
  // The TCP sockets' buffers; 0 keeps the network core's own sizes.
  uint32_t tcpBuffer = 0;
  // A run that has not finished after this long is ended (0: no limit);
  // Harness::TimedOut() then says so.
  uint32_t limitSeconds = 0;
};

struct Path {
  std::string serverHost = "127.0.0.1";
  std::string clientHost = "127.0.0.1";
  std::function<void()> enterServerSide;
  std::function<void()> enterClientSide;
  std::function<void()> leave;
};

// What the sender of our bulk runs saw, summed over runs.
struct Queuing {
  double delaySum = 0;
  uint64_t samples = 0;
  uint64_t lost = 0;
  uint64_t resent = 0;
};

// One end of the measured connection. The sending end of a bulk run offers
// bytes as the stream takes them; the receiving end counts. In a ping run
// the client sends a message and waits for all of it to come back, the
// server echoes what it receives.
class End final : public IStrmSocketUser {
 public:
  enum class Role { BulkSender, BulkReceiver, Pinger, Echoer };

  End(Role role, const Work& work, std::function<void()> finished)
      : role_(role), work_(work), finished_(std::move(finished)) {}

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
        if (received_ >= work_.bulkBytes) Finish();
        break;
      case Role::Echoer:
        pending_ += bytes;
        Flush();
        break;
      case Role::Pinger:
        received_ += bytes.size();
        if (received_ >= work_.pingBytes) {
          received_ = 0;
          if (++pings_ == work_.warmUpPings) {
            started_ = Clock::now();
          }
          if (pings_ == work_.warmUpPings + work_.pings) {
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
        resent = upc->RetransmittedPackets();
      }
      // Bounded: each turn offers a chunk or what is left of one. Only a
      // send that takes nothing asks the stream for the writable turn: a
      // TCP send that takes part does not, and the peer's acknowledgements
      // may free room before the next one, which then takes part again.
      for (int turns = 0; turns < 4096 && stream_ && (sent_ < work_.bulkBytes || !pending_.empty()); ++turns) {
        if (pending_.empty()) {
          pending_.assign(size_t(std::min<uint64_t>(work_.chunk, work_.bulkBytes - sent_)), 'b');
          sent_ += pending_.size();
        }
        const size_t offered = pending_.size();
        pending_ = stream_->Send(std::move(pending_));
        if (pending_.size() == offered) return;
      }
      // Out of turns with the stream still taking bytes: come back.
      if (stream_ && (sent_ < work_.bulkBytes || !pending_.empty())) stream_->RequestWritable();
      return;
    }
    Flush();
  }
  uint32_t PendingOutputBytes() override { return uint32_t(pending_.size()); }
  void OnClosed(NetErrorCode) override { stream_ = nullptr; }

  double Seconds() const { return std::chrono::duration<double>(ended_ - started_).count(); }
  uint64_t Received() const { return received_; }
  UpcSocket* Upc() const { return stream_ ? CastTo<UpcSocket>(stream_.Get()) : nullptr; }

  double queueDelaySum = 0;
  uint64_t queueDelaySamples = 0;
  uint32_t lost = 0;
  uint32_t resent = 0;

 private:
  void Ping() {
    pending_.assign(work_.pingBytes, 'p');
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
  const Work& work_;
  std::function<void()> finished_;
  InterfacePtr<IStrmSocket> stream_;
  std::string pending_;
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  int pings_ = 0;
  Clock::time_point started_;
  Clock::time_point ended_;
};

// Hands on the accepted connection.
class Acceptor final : public IListeningSocketUser {
 public:
  explicit Acceptor(std::function<void(InterfacePtr<ISocket>)> accepted) : accepted_(std::move(accepted)) {}
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IListeningSocketUser::kId ? this : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {}
  void OnAccepted(InterfacePtr<ISocket> connection) override { accepted_(std::move(connection)); }

 private:
  std::function<void(InterfacePtr<ISocket>)> accepted_;
};

class Harness {
 public:
  Harness() { SocketEventThread::StopSocketEventThreads(); }
  ~Harness() { SocketEventThread::StopSocketEventThreads(); }

  enum class Transport { Tcp, Upc };
  enum class Mode { Bulk, Ping };

  // Watches the sending end of a bulk run: `sample` is called on the loop's
  // thread every `everyMs` from the start to the end of the run.
  struct Sampler {
    uint32_t everyMs = 100;
    std::function<void(End& sender)> sample;
  };

  // Seconds the server end (bulk) or the client end (ping) measured.
  double Run(Transport transport, Mode mode, const Work& work, const Path& path, Queuing* queuing = nullptr,
             const Sampler* sampler = nullptr) {
    const bool bulk = mode == Mode::Bulk;
    End client(bulk ? End::Role::BulkSender : End::Role::Pinger, work, bulk ? std::function<void()>() : Quit());
    End server(bulk ? End::Role::BulkReceiver : End::Role::Echoer, work, bulk ? Quit() : std::function<void()>());
    int attached = 0;
    auto attachedOne = [&] {
      if (++attached == 2) {
        server.Begin();
        client.Begin();
        if (bulk && sampler && sampler->sample) SampleLater(*sampler, client);
      }
    };
    auto sized = [&](InterfacePtr<IStrmSocket> stream) {
      if (auto* upc = CastTo<UpcSocket>(stream.Get())) {
        upc->SetRecvBufferSize(work.upcBuffer);
        upc->SetSendBufferSize(work.upcBuffer);
      }
      return stream;
    };
    auto sizedTcp = [&](InterfacePtr<IBufferedSocket> socket) {
      if (work.tcpBuffer != 0) {
        socket->SetSendBufferSize(work.tcpBuffer);
        socket->SetReceiveBufferSize(work.tcpBuffer);
      }
      return WrapObject(std::move(socket));
    };
    Acceptor acceptor([&](InterfacePtr<ISocket> connection) {
      if (auto stream = InterfacePtr<IStrmSocket>(connection)) {
        server.Attach(sized(std::move(stream)));
      } else if (auto buffered = InterfacePtr<IBufferedSocket>(connection)) {
        server.Attach(sizedTcp(std::move(buffered)));
      } else {
        return;
      }
      attachedOne();
    });
    InterfacePtr<IListeningSocket> listener;
    InterfacePtr<UdpPortMux> serverPort;
    InterfacePtr<UdpPortMux> clientPort;
    std::function<void()> cancel;
    std::function<void()> cancelLimit;
    timedOut_ = false;
    PostTask(app.GetNormalQueue(), [&] {
      if (work.limitSeconds != 0) {
        cancelLimit = app.AddTimedTask(MonotonicNanoseconds() + uint64_t(work.limitSeconds) * 1'000'000'000ull, [&] {
          timedOut_ = true;
          app.Quit(0);
        });
      }
      auto enter = [](const std::function<void()>& step) {
        if (step) step();
      };
      enter(path.enterServerSide);
      if (transport == Transport::Tcp) {
        listener = TcpListen(ParseAddress(path.serverHost, 0)).listener;
      } else {
        serverPort = CreateUdpPortMux(UdpOpen(ParseAddress(path.serverHost, 0)).socket);
      }
      enter(path.enterClientSide);
      if (transport == Transport::Tcp) {
        if (listener) {
          listener->SetUser(&acceptor);
          cancel = TcpConnect(PackedAddress(), listener->GetLocalAddress(),
                              [&](InterfacePtr<IBufferedSocket> socket, NetErrorCode) {
                                if (!socket) return;
                                client.Attach(sizedTcp(std::move(socket)));
                                attachedOne();
                              });
        }
      } else {
        clientPort = CreateUdpPortMux(UdpOpen(ParseAddress(path.clientHost, 0)).socket);
        if (serverPort && clientPort) {
          auto provider = CreateUpcProvider(serverPort);
          provider->SetUser(&acceptor);
          listener = InterfacePtr<IListeningSocket>(static_cast<IListeningSocket*>(provider.Get()));
          cancel = UpcConnect(CreateUdpPeerView(clientPort, serverPort->GetLocalAddress(), 100),
                              [&](InterfacePtr<IStrmSocket> stream, NetErrorCode) {
                                if (!stream) return;
                                client.Attach(sized(std::move(stream)));
                                attachedOne();
                              });
        }
      }
      enter(path.leave);
    });
    app.RunStartupHooks();  // clears the quit of the last run
    app.RunMainLoop();
    if (queuing) {
      queuing->delaySum += client.queueDelaySum;
      queuing->samples += client.queueDelaySamples;
      queuing->lost += client.lost;
      queuing->resent += client.resent;
    }
    if (cancelLimit) cancelLimit();
    if (timedOut_) {
      timeOutReport_ = std::string(attached == 2 ? "connected" : "not connected") + ", " +
                       std::to_string(server.Received()) + " bytes received";
    }
    if (cancelSample_) cancelSample_();
    cancelSample_ = nullptr;
    // Tear down on the loop's thread, the connections first.
    client.Stop();
    server.Stop();
    cancel = nullptr;
    if (listener) listener->Close();
    if (serverPort) serverPort->Close();
    if (clientPort) clientPort->Close();
    return bulk ? server.Seconds() : client.Seconds();
  }

  bool TimedOut() const { return timedOut_; }
  // What the last run that timed out had done: both ends attached, and the
  // bytes the receiving end (bulk) had.
  std::string TimeOutReport() const { return timeOutReport_; }

  platform::MessageQueue messages;
  platform::TimerThread timers;
  Application app{messages, timers};

 private:
  std::function<void()> Quit() {
    return [this] { PostTask(app.GetNormalQueue(), [this] { app.Quit(0); }); };
  }
  void SampleLater(const Sampler& sampler, End& sender) {
    cancelSample_ = app.AddTimedTask(MonotonicNanoseconds() + uint64_t(sampler.everyMs) * 1'000'000ull,
                                     [this, &sampler, &sender] {
                                       sampler.sample(sender);
                                       SampleLater(sampler, sender);
                                     });
  }

  ScopedNetworkApplication scope_{app};
  bool timedOut_ = false;
  std::string timeOutReport_;
  std::function<void()> cancelSample_;
};

}  // namespace bh::upcbench
