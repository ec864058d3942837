#include "onion/service/ExternalPublication.h"

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketEventSink.h"
#include "net/socket/TcpListener.h"
#include "net/socket/TcpSocket.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "onion/OnionErrors.h"
#include "onion/service/TorControl.h"

namespace bh {

namespace {

constexpr NetErrorCode kEpNetworkReset = 10052;
constexpr NetErrorCode kEpConnectionReset = 10054;
constexpr NetErrorCode kEpTimedOut = 10060;
constexpr NetErrorCode kEpRefused = 10061;

class ExternalPublicationRecord;
std::vector<std::weak_ptr<ExternalPublicationRecord>>& EpPending() {
  static std::vector<std::weak_ptr<ExternalPublicationRecord>> list;
  return list;
}

class ExternalPublicationRecord : public std::enable_shared_from_this<ExternalPublicationRecord> {
 public:
  ExternalPublicationRecord(ExternalPublishTarget target, std::string key, ExternalPublishCallbacks callbacks)
      : target_(std::move(target)), key_(std::move(key)), callbacks_(std::move(callbacks)) {}
  ~ExternalPublicationRecord() { Shut(); }

  void Start() {
    self_ = shared_from_this();
    EpPending().push_back(weak_from_this());
    std::weak_ptr<ExternalPublicationRecord> weak = weak_from_this();
    timeout_ = GetNetworkApplication().AddTimedTask(
        MonotonicNanoseconds() + uint64_t{kExternalPublishTimeoutMs} * 1'000'000ull, [weak] {
          if (auto self = weak.lock()) {
            self->timeout_ = nullptr;
            if (self->exchange_ == nullptr || self->exchange_->GetState() != ControlExchange::kPublished)
              self->Fail(kEpTimedOut);
          }
        });
    pending_ = PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [weak] {
      if (auto self = weak.lock()) self->ReadCookie();
    });
  }

  void Abort() {
    callbacks_ = {};
    Shut();
    PostTask(GetNetworkApplication().GetNormalQueue(), [hold = std::move(self_)] {});
  }

  void Fail(NetErrorCode code) {
    if (code == 0) code = kEpConnectionReset;
    auto keep = shared_from_this();
    const bool published = exchange_ != nullptr && exchange_->GetState() == ControlExchange::kPublished;
    Shut();
    ExternalPublishCallbacks callbacks = std::move(callbacks_);
    callbacks_ = {};
    if (!published && callbacks.finished) callbacks.finished(code, std::string());
    if (published && callbacks.ended) callbacks.ended(code);
    // The record may be inside one of its sockets' calls: it goes once that
    // call has returned.
    PostTask(GetNetworkApplication().GetNormalQueue(), [hold = std::move(self_)] {});
  }

  // Control connection events.
  using ControlSink = SocketEventSink<ExternalPublicationRecord, IStrmSocket>;
  using ListenSink = SocketEventSink<ExternalPublicationRecord, IListeningSocket>;
  void OnSocketClosed(ControlSink&, NetErrorCode code) { Fail(code); }
  void OnSocketReceived(ControlSink&, std::string&& bytes) {
    if (exchange_ == nullptr) return;
    const auto before = exchange_->GetState();
    Write(exchange_->Feed(bytes));
    if (exchange_->GetState() == ControlExchange::kFailed) return Fail(exchange_->Error());
    if (before != ControlExchange::kPublished && exchange_->GetState() == ControlExchange::kPublished) {
      if (timeout_) std::exchange(timeout_, nullptr)();
      if (auto finished = std::exchange(callbacks_.finished, nullptr)) finished(0, exchange_->ServiceId());
    }
  }
  void OnSocketWritable(ControlSink&) { Write({}); }
  uint32_t SocketPendingOutput(ControlSink&) { return static_cast<uint32_t>(output_.size()); }
  // Local listener events.
  void OnSocketClosed(ListenSink&, NetErrorCode code) { Fail(code); }
  void OnSocketAccepted(ListenSink&, InterfacePtr<ISocket> connection) {
    const bool published = exchange_ != nullptr && exchange_->GetState() == ControlExchange::kPublished;
    if (published && callbacks_.accepted) {
      callbacks_.accepted(std::move(connection));
    } else if (connection) {
      connection->Close();
    }
  }

 private:
  void ReadCookie() {
    pending_ = nullptr;
    std::ifstream file(target_.cookiePath, std::ios::binary);
    if (target_.cookiePath.empty() || !file) return Fail(onionerr::kCookieFileNotFound);
    std::string cookie(kMaxCookieSize, '\0');
    file.read(cookie.data(), static_cast<std::streamsize>(cookie.size()));
    cookie.resize(static_cast<size_t>(file.gcount()));
    // The cookie and the site's key go to a control port on this machine
    // unless the user chose another host.
    if (!ControlEndpointAllowed(target_.control, target_.allowRemote)) return Fail(kEpRefused);
    std::weak_ptr<ExternalPublicationRecord> weak = weak_from_this();
    exchange_ = std::make_unique<ControlExchange>(std::move(cookie), key_, [weak](NetErrorCode& code) -> uint16_t {
      auto self = weak.lock();
      return self ? self->Listen(code) : 0;
    });
    pending_ = TcpConnect(PackedAddress(), target_.control,
                          [weak](InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
                            if (auto self = weak.lock()) self->OnConnected(std::move(connection), code);
                          });
  }

  void OnConnected(InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
    pending_ = nullptr;
    if (code != 0 || !connection) return Fail(code);
    control_.Attach(WrapObject(std::move(connection)));
    Write(exchange_->Begin());
  }

  uint16_t Listen(NetErrorCode& code) {
    ListenResult result = TcpListen(ParseAddress("127.0.0.1", 0));
    if (!result.listener) {
      code = result.code;
      return 0;
    }
    const PackedAddress local = result.listener->GetLocalAddress();
    listener_.Attach(std::move(result.listener));
    return PackedPort(local);
  }

  void Write(std::string text) {
    output_ += text;
    if (output_.empty() || control_.Socket() == nullptr) return;
    output_ = control_.Socket()->Send(std::move(output_));
    if (!output_.empty()) control_.Socket()->RequestWritable();
  }

  void Shut() {
    auto& list = EpPending();
    for (size_t i = 0; i < list.size(); ++i) {
      auto locked = list[i].lock();
      if (!locked || locked.get() == this) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i--));
    }
    if (pending_) std::exchange(pending_, nullptr)();
    if (timeout_) std::exchange(timeout_, nullptr)();
    control_.Detach();
    listener_.Detach();
  }

  ExternalPublishTarget target_;
  std::string key_;
  ExternalPublishCallbacks callbacks_;
  std::shared_ptr<ExternalPublicationRecord> self_;
  std::function<void()> pending_;
  std::function<void()> timeout_;
  std::unique_ptr<ControlExchange> exchange_;
  std::string output_;
  ControlSink control_{*this};
  ListenSink listener_{*this};
};

}  // namespace

std::function<void()> PublishExternally(const ExternalPublishTarget& target, const std::string& secretScalar,
                                        ExternalPublishCallbacks callbacks) {
  auto record = std::make_shared<ExternalPublicationRecord>(target, secretScalar, std::move(callbacks));
  record->Start();
  std::weak_ptr<ExternalPublicationRecord> weak = record;
  return [weak] {
    if (auto self = weak.lock()) self->Abort();
  };
}

void AbortExternalPublications() {
  while (!EpPending().empty()) {
    auto record = EpPending().back().lock();
    EpPending().pop_back();
    if (record) record->Fail(kEpNetworkReset);
  }
}

}  // namespace bh
