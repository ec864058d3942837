#include "net/socket/RequestWithRetries.h"

#include <deque>
#include <memory>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"

namespace bh {
namespace {

class Exchange final : public IMessageSocketUser, public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(InterfacePtr<IMessageSocket> socket, std::string request, std::vector<uint32_t> delays,
           NetErrorCode timeoutCode, RetrySentCallback onSent, RetryReplyCallback onReply)
      : socket_(std::move(socket)),
        request_(std::move(request)),
        delays_(delays.begin(), delays.end()),
        timeoutCode_(timeoutCode),
        onSent_(std::move(onSent)),
        onReply_(std::move(onReply)) {}

  void Start() {
    self_ = shared_from_this();
    socket_->SetUser(static_cast<IMessageSocketUser*>(this));
    Attempt();
  }

  // Ends the exchange without a word to the caller.
  void Free() {
    if (cancelTimer_) std::exchange(cancelTimer_, nullptr)();
    if (InterfacePtr<IMessageSocket> socket = std::move(socket_)) {
      if (socket->GetUser() == static_cast<ISocketUser*>(this)) socket->SetUser(nullptr);
      socket->Close();
    }
    // The last reference may be this one: nothing may follow.
    std::shared_ptr<Exchange> keep = std::move(self_);
  }

  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IMessageSocketUser::kId
               ? static_cast<IMessageSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}

  void OnClosed(NetErrorCode code) override { Fail(code); }

  void OnWritable() override {
    if (pending_.empty() || !socket_) return;
    const size_t before = pending_.size();
    pending_ = socket_->Send(std::move(pending_));
    if (pending_.empty() && onSent_) onSent_(before);
  }

  std::string OnMessage(std::string&& bytes) override {
    if (!pending_.empty() || bytes.empty() || !onReply_) return std::move(bytes);
    std::shared_ptr<Exchange> hold = shared_from_this();
    std::string rest = onReply_(std::move(bytes), 0);
    if (!rest.empty()) return rest;
    onReply_ = nullptr;
    Free();
    return {};
  }

 private:
  void Attempt() {
    pending_ = request_;
    socket_->RequestWritable();
    const uint64_t delay = delays_.front();
    delays_.pop_front();
    std::weak_ptr<Exchange> weak = weak_from_this();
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

  void Fail(NetErrorCode code) {
    std::shared_ptr<Exchange> hold = shared_from_this();
    RetryReplyCallback reply = std::move(onReply_);
    onReply_ = nullptr;
    Free();
    if (reply) reply(std::string(), code);
  }

  InterfacePtr<IMessageSocket> socket_;
  std::string request_;
  std::string pending_;
  std::deque<uint32_t> delays_;
  NetErrorCode timeoutCode_;
  RetrySentCallback onSent_;
  RetryReplyCallback onReply_;
  std::function<void()> cancelTimer_;
  std::shared_ptr<Exchange> self_;
};

}  // namespace

std::function<void()> RequestWithRetries(InterfacePtr<IMessageSocket> socket, std::string request,
                                         std::vector<uint32_t> delaysMs, NetErrorCode timeoutCode,
                                         RetrySentCallback onSent, RetryReplyCallback onReply) {
  if (delaysMs.empty() || !socket) {
    return PostCancellableTask(GetNetworkTaskQueue(), [onReply = std::move(onReply), timeoutCode] {
      if (onReply) onReply(std::string(), timeoutCode);
    });
  }
  auto exchange = std::make_shared<Exchange>(std::move(socket), std::move(request), std::move(delaysMs),
                                             timeoutCode, std::move(onSent), std::move(onReply));
  exchange->Start();
  std::weak_ptr<Exchange> weak = exchange;
  return [weak] {
    if (auto live = weak.lock()) live->Free();
  };
}

}  // namespace bh
