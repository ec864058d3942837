#include "net/socket/RequestWithRetries.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <memory>
#include <utility>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"

namespace bh {
namespace {

// The steps every form shares: attempts, timer, sending and the answer. The
// forms add the socket of their kind and its user interface.
class RetryExchange : public std::enable_shared_from_this<RetryExchange> {
 public:
  RetryExchange(std::vector<uint32_t> delays, NetErrorCode timeoutCode, RetrySentCallback onSent,
                RetryReplyCallback onReply)
      : delays_(delays.begin(), delays.end()),
        timeoutCode_(timeoutCode),
        onSent_(std::move(onSent)),
        onReply_(std::move(onReply)) {}
  virtual ~RetryExchange() = default;

  void Start() {
    self_ = shared_from_this();
    Attach();
    Attempt();
  }

  // Ends the exchange without a word to the caller.
  void Free() {
    if (cancelTimer_) std::exchange(cancelTimer_, nullptr)();
    if (open_) {
      open_ = false;
      Detach();
      CloseSocket();
    }
    // The last reference may be this one: nothing may follow.
    std::shared_ptr<RetryExchange> keep = std::move(self_);
  }

 protected:
  // Make this exchange the socket's user.
  virtual void Attach() = 0;
  // Clears the socket's user if it is still this exchange.
  virtual void Detach() = 0;
  // Closes and drops the socket.
  virtual void CloseSocket() = 0;
  virtual std::string NextRequest() = 0;
  // Hands bytes to the socket; answers those it did not take.
  virtual std::string SendBytes(std::string&& bytes) = 0;
  virtual void AskWritable() = 0;

  bool IsOpen() const { return open_; }
  size_t PendingBytes() const { return pending_.size(); }

  void Writable() {
    if (pending_.empty() || !open_) return;
    std::shared_ptr<RetryExchange> hold = shared_from_this();
    const size_t before = pending_.size();
    pending_ = SendBytes(std::move(pending_));
    if (!pending_.empty()) return;
    if (onSent_) onSent_(before);
    // Stream bytes that came too early are looked at now.
    if (open_ && !held_.empty()) OfferStreamBytes({});
  }

  // One datagram: the bytes not consumed go back to the socket.
  std::string Data(std::string&& bytes) {
    if (!pending_.empty() || bytes.empty() || !onReply_) return std::move(bytes);
    std::shared_ptr<RetryExchange> hold = shared_from_this();
    std::string rest = onReply_(std::move(bytes), 0);
    if (!rest.empty()) return rest;
    onReply_ = nullptr;
    Free();
    return {};
  }

  // Bytes of a stream: what is not consumed stays here, in front of the
  // next bytes.
  void OfferStreamBytes(std::string&& bytes) {
    std::shared_ptr<RetryExchange> hold = shared_from_this();
    held_ += bytes;
    if (held_.empty()) return;
    std::string rest = Data(std::move(held_));
    held_ = std::move(rest);
  }

  // The caller hears the failure before the socket is closed.
  void Fail(NetErrorCode code) {
    std::shared_ptr<RetryExchange> hold = shared_from_this();
    if (cancelTimer_) std::exchange(cancelTimer_, nullptr)();
    RetryReplyCallback reply = std::move(onReply_);
    onReply_ = nullptr;
    if (open_) Detach();
    if (reply) reply(std::string(), code);
    Free();
  }

 private:
  void Attempt() {
    pending_ = NextRequest();
    AskWritable();
    const uint64_t delay = delays_.front();
    delays_.pop_front();
    std::weak_ptr<RetryExchange> weak = weak_from_this();
    cancelTimer_ = GetNetworkApplication().ScheduleAt(MonotonicNanoseconds() + delay * 1'000'000ull, [weak] {
      if (auto self = weak.lock()) self->OnTimer();
    });
  }

  void OnTimer() {
    cancelTimer_ = nullptr;
    if (!delays_.empty()) {
      Attempt();
      return;
    }
    Fail(timeoutCode_);
  }

  std::string pending_;
  std::string held_;
  std::deque<uint32_t> delays_;
  NetErrorCode timeoutCode_;
  RetrySentCallback onSent_;
  RetryReplyCallback onReply_;
  std::function<void()> cancelTimer_;
  std::shared_ptr<RetryExchange> self_;
  bool open_ = true;
};

// The socket's user interface of one kind over the shared steps. The socket
// takes no reference of its user: the exchange lives by its own.
template <class Socket, class User>
class TypedExchange : public RetryExchange, public User {
 public:
  TypedExchange(InterfacePtr<Socket> socket, std::vector<uint32_t> delays, NetErrorCode timeoutCode,
                RetrySentCallback onSent, RetryReplyCallback onReply)
      : RetryExchange(std::move(delays), timeoutCode, std::move(onSent), std::move(onReply)),
        socket_(std::move(socket)) {}

  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == User::kId ? static_cast<User*>(this) : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override { Fail(code); }
  void OnWritable() override { Writable(); }

 protected:
  void Attach() override { socket_->SetUser(static_cast<User*>(this)); }
  void Detach() override {
    if (socket_ && socket_->GetUser() == static_cast<ISocketUser*>(this)) socket_->SetUser(nullptr);
  }
  void CloseSocket() override {
    InterfacePtr<Socket> socket = std::move(socket_);
    socket_ = nullptr;
    if (socket) socket->Close();
  }
  void AskWritable() override { socket_->RequestWritable(); }

  InterfacePtr<Socket> socket_;
};

class DatagramExchange final : public TypedExchange<IMessageSocket, IMessageSocketUser> {
 public:
  DatagramExchange(InterfacePtr<IMessageSocket> socket, std::string request, std::vector<uint32_t> delays,
                   NetErrorCode timeoutCode, RetrySentCallback onSent, RetryReplyCallback onReply)
      : TypedExchange(std::move(socket), std::move(delays), timeoutCode, std::move(onSent), std::move(onReply)),
        request_(std::move(request)) {}

  std::string OnMessage(std::string&& bytes) override { return Data(std::move(bytes)); }

 private:
  std::string NextRequest() override { return request_; }
  std::string SendBytes(std::string&& bytes) override { return socket_->Send(std::move(bytes)); }

  std::string request_;
};

class StreamExchange final : public TypedExchange<IStrmSocket, IStrmSocketUser> {
 public:
  StreamExchange(InterfacePtr<IStrmSocket> socket, std::string request, std::vector<uint32_t> delays,
                 NetErrorCode timeoutCode, RetrySentCallback onSent, RetryReplyCallback onReply)
      : TypedExchange(std::move(socket), std::move(delays), timeoutCode, std::move(onSent), std::move(onReply)),
        request_(std::move(request)) {}

  void OnReceived(std::string&& bytes) override { OfferStreamBytes(std::move(bytes)); }
  uint32_t PendingOutputBytes() override { return uint32_t(std::min<size_t>(PendingBytes(), 0xFFFFFFFFu)); }

 private:
  std::string NextRequest() override { return request_; }
  std::string SendBytes(std::string&& bytes) override { return socket_->Send(std::move(bytes)); }

  std::string request_;
};

class BufferedExchange final : public TypedExchange<IBufferedSocket, IBufferedSocketUser> {
 public:
  BufferedExchange(InterfacePtr<IBufferedSocket> socket, RetryRequestSource request, std::vector<uint32_t> delays,
                   NetErrorCode timeoutCode, RetrySentCallback onSent, RetryReplyCallback onReply)
      : TypedExchange(std::move(socket), std::move(delays), timeoutCode, std::move(onSent), std::move(onReply)),
        request_(std::move(request)) {}

  void OnReadable() override {
    std::shared_ptr<RetryExchange> hold = shared_from_this();
    // Everything waiting is taken, so that the socket reports the next bytes.
    while (IsOpen()) {
      std::string bytes = socket_->Receive(0xFFFFFFFFu);
      if (bytes.empty()) break;
      OfferStreamBytes(std::move(bytes));
    }
  }
  uint32_t PendingOutputBytes() override { return uint32_t(std::min<size_t>(PendingBytes(), 0xFFFFFFFFu)); }

 private:
  std::string NextRequest() override { return request_ ? request_() : std::string(); }
  std::string SendBytes(std::string&& bytes) override {
    const uint32_t limit = uint32_t(std::min<size_t>(bytes.size(), 0xFFFFFFFFu));
    return socket_->Send(std::move(bytes), limit);
  }

  RetryRequestSource request_;
};

std::function<void()> PostTimeout(NetErrorCode timeoutCode, RetryReplyCallback onReply) {
  return PostCancellableTask(GetNetworkTaskQueue(), [onReply = std::move(onReply), timeoutCode] {
    if (onReply) onReply(std::string(), timeoutCode);
  });
}

template <class Exchange, class Socket, class Request>
std::function<void()> Begin(InterfacePtr<Socket> socket, Request request, std::vector<uint32_t> delaysMs,
                            NetErrorCode timeoutCode, RetrySentCallback onSent, RetryReplyCallback onReply) {
  if (delaysMs.empty() || !socket) return PostTimeout(timeoutCode, std::move(onReply));
  assert(OnNetworkMainThread());
  auto exchange = std::make_shared<Exchange>(std::move(socket), std::move(request), std::move(delaysMs),
                                             timeoutCode, std::move(onSent), std::move(onReply));
  exchange->Start();
  std::weak_ptr<Exchange> weak = exchange;
  return [weak] {
    if (auto live = weak.lock()) live->Free();
  };
}

}  // namespace

std::function<void()> RequestWithRetries(InterfacePtr<IMessageSocket> socket, std::string request,
                                         std::vector<uint32_t> delaysMs, NetErrorCode timeoutCode,
                                         RetrySentCallback onSent, RetryReplyCallback onReply) {
  return Begin<DatagramExchange>(std::move(socket), std::move(request), std::move(delaysMs), timeoutCode,
                                 std::move(onSent), std::move(onReply));
}

std::function<void()> StreamRequestWithRetries(InterfacePtr<IStrmSocket> socket, std::string request,
                                               std::vector<uint32_t> delaysMs, NetErrorCode timeoutCode,
                                               RetrySentCallback onSent, RetryReplyCallback onReply) {
  return Begin<StreamExchange>(std::move(socket), std::move(request), std::move(delaysMs), timeoutCode,
                               std::move(onSent), std::move(onReply));
}

std::function<void()> BufferedRequestWithRetries(InterfacePtr<IBufferedSocket> socket, RetryRequestSource request,
                                                 std::vector<uint32_t> delaysMs, NetErrorCode timeoutCode,
                                                 RetrySentCallback onSent, RetryReplyCallback onReply) {
  return Begin<BufferedExchange>(std::move(socket), std::move(request), std::move(delaysMs), timeoutCode,
                                 std::move(onSent), std::move(onReply));
}

}  // namespace bh
