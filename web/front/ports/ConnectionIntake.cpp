#include "web/front/ports/ConnectionIntake.h"

#include <memory>
#include <string>
#include <utility>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/IProp.h"
#include "core/registry/ServiceSlots.h"
#include "net/http/HttpServerSettings.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/IStrmSocket.h"
#include "net/stream/ReadGateSocket.h"
#include "net/throttle/ConsumerProperties.h"
#include "net/throttle/ThrottledStreamAdapter.h"
#include "net/tls/TlsSession.h"
#include "web/front/ports/CertificateChoice.h"

namespace bh::ports {

namespace {

constexpr uint32_t kBandwidthIn = HashName("st_in");
constexpr uint32_t kBandwidthOut = HashName("st_out");

// One connection waiting for its first bytes. It is the stream's user while
// it waits and lives in the state shared with the caller's handle; it ends
// when it hands the stream on, when the stream ends, at the time-out or
// when the handle cancels it.
class FirstBytesGate final : public IStrmSocketUser {
 public:
  struct Shared {
    // What the caller's handle runs: ending the gate while it waits, then
    // the next stage's cancel.
    std::function<void()> cancel;
    std::unique_ptr<FirstBytesGate> gate;
  };

  FirstBytesGate(std::shared_ptr<Shared> shared, InterfacePtr<IStrmSocket> stream, GateContinuation next)
      : shared_(std::move(shared)), stream_(std::move(stream)), next_(std::move(next)) {}
  ~FirstBytesGate() {
    if (auto timer = std::exchange(timer_, nullptr)) timer();
    if (InterfacePtr<IStrmSocket> stream = std::exchange(stream_, nullptr)) {
      stream->SetUser(nullptr);
      stream->Close();
    }
  }

  void Arm(uint64_t timeoutMs) {
    stream_->SetUser(this);
    std::weak_ptr<Shared> weak = shared_;
    timer_ = PostAfterMilliseconds(static_cast<int64_t>(timeoutMs), [weak] {
      auto shared = weak.lock();
      if (!shared || !shared->gate) return;
      shared->gate->timer_ = nullptr;
      shared->gate->Fail(neterr::kTimedOut);
    });
  }

  void* Cast(InterfaceId id) override {
    if (id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId) {
      return static_cast<IStrmSocketUser*>(this);
    }
    return nullptr;
  }
  void AddRef() override {}
  void Release() override {}

  void OnReceived(std::string&& bytes) override {
    buffer_ += bytes;
    if (buffer_.size() < kFirstBytesWanted) return;
    std::shared_ptr<Shared> shared = shared_;
    InterfacePtr<IStrmSocket> stream = std::exchange(stream_, nullptr);
    if (stream->GetUser() == static_cast<ISocketUser*>(this)) stream->SetUser(nullptr);
    std::string buffer = std::move(buffer_);
    GateContinuation next = std::move(next_);
    // The hand-over runs to its end before the main loop reads again, so
    // no byte can slip past between the gate and the next stage.
    std::unique_ptr<FirstBytesGate> self = std::move(shared->gate);
    shared->cancel = nullptr;
    HttpWrapCancel cancel = next(stream, 0);
    shared->cancel = std::move(cancel);
    auto* user = stream->GetUser() ? static_cast<IStrmSocketUser*>(stream->GetUser()->Cast(IStrmSocketUser::kId))
                                   : nullptr;
    if (user) user->OnReceived(std::move(buffer));
    // `self` ends here, holding no stream any more.
  }
  void OnClosed(NetErrorCode code) override { Fail(code != 0 ? code : neterr::kHttpSessionInterrupted); }
  void OnWritable() override {}
  uint32_t PendingOutputBytes() override { return 0; }

 private:
  void Fail(NetErrorCode code) {
    std::shared_ptr<Shared> shared = shared_;
    std::unique_ptr<FirstBytesGate> self = std::move(shared->gate);
    GateContinuation next = std::move(next_);
    shared->cancel = nullptr;
    // Closes the stream and the timer as `self` goes; the next stage hears
    // only the code.
    self.reset();
    shared->cancel = next(nullptr, code);
  }

  std::shared_ptr<Shared> shared_;
  InterfacePtr<IStrmSocket> stream_;
  GateContinuation next_;
  std::string buffer_;
  Application::TimedTaskCancel timer_;
};

HttpWrapCancel PostErrorCompletion(HttpWrapCompletion completion, NetErrorCode code) {
  return PostCancellableToMainThread([completion = std::move(completion), code] { completion(code, nullptr); });
}

uint64_t GateTimeoutMs() { return uint64_t(CurrentHttpServerSettings().reqHeaderTimeoutSec) * 1000; }

}  // namespace

HttpWrapCancel StartFirstBytesGate(InterfacePtr<IStrmSocket> stream, GateContinuation next, uint64_t timeoutMs) {
  auto shared = std::make_shared<FirstBytesGate::Shared>();
  shared->gate = std::make_unique<FirstBytesGate>(shared, std::move(stream), std::move(next));
  std::weak_ptr<FirstBytesGate::Shared> weak = shared;
  shared->cancel = [weak] {
    if (auto held = weak.lock()) held->gate.reset();
  };
  shared->gate->Arm(timeoutMs);
  return [shared] {
    if (auto cancel = std::exchange(shared->cancel, nullptr)) cancel();
  };
}

InterfacePtr<IStrmSocket> WrapAcceptedConnection(InterfacePtr<ISocket> socket) {
  InterfacePtr<IBufferedSocket> connection(socket);
  if (!connection) return nullptr;
  connection->SetReceiveBufferSize(kIntakeReceiveBuffer);
  InterfacePtr<IStrmSocket> stream = CreateThrottledStreamAdapter(ReadGateSocket::Create(connection));
  auto* properties = CastTo<IProp>(stream.Get());
  if (auto* bandwidth = CastTo<IProp>(GetBandwidthService().Get())) {
    properties->Set(Value(kThrottlesKey), bandwidth->Get(Value(kThrottlesKey)));
    properties->Set(Value(kTrafficMetersPropertyId),
                    Value(PointerList{bandwidth->Get(Value(kBandwidthIn)).AsPointer(), nullptr,
                                      bandwidth->Get(Value(kBandwidthOut)).AsPointer()}));
  }
  properties->Set(Value(ReadGateSocket::kReadSlicePropertyId), Value(int32_t(kIntakeReadSlice)));
  return stream;
}

HttpWrapCancel PrepareHttpConnection(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  InterfacePtr<IStrmSocket> stream = WrapAcceptedConnection(std::move(socket));
  if (!stream) return PostErrorCompletion(std::move(completion), neterr::kNotSocket);
  return StartFirstBytesGate(
      std::move(stream),
      [completion](InterfacePtr<IStrmSocket> ready, NetErrorCode code) -> HttpWrapCancel {
        if (code != 0) return PostErrorCompletion(completion, code);
        completion(0, std::move(ready));
        return nullptr;
      },
      GateTimeoutMs());
}

HttpWrapCancel PrepareHttpsConnection(const std::string& entry, InterfacePtr<ISocket> socket,
                                      HttpWrapCompletion completion) {
  InterfacePtr<IStrmSocket> stream = WrapAcceptedConnection(std::move(socket));
  if (!stream) return PostErrorCompletion(std::move(completion), neterr::kNotSocket);
  return StartFirstBytesGate(
      std::move(stream),
      [completion, entry](InterfacePtr<IStrmSocket> ready, NetErrorCode code) -> HttpWrapCancel {
        if (code != 0) return PostErrorCompletion(completion, code);
        return AcceptTls(
            std::move(ready), SelectDefaultCertificate(entry),
            [entry](const std::string& name) { return SelectCertificateByName(entry, name); },
            [completion](InterfacePtr<IStrmSocket> secured, NetErrorCode failure) { completion(failure, secured); });
      },
      GateTimeoutMs());
}

}  // namespace bh::ports
