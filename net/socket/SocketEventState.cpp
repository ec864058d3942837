#include "net/socket/SocketEventState.h"

#include <cassert>
#include <unistd.h>

#include "core/app/MainLoopQueue.h"
#include "net/NetworkLoop.h"

namespace bh {

SocketEventState::SocketEventState(Owner& owner) : owner_(owner), task_(owner, &GetNetworkQueue()) {}

SocketEventState::~SocketEventState() { CloseHandle(); }

void SocketEventState::OnReadReady() {
  assert(SocketEventThread::OnEventThread());
  owner_.ReadOnEventThread();
  if (!readable_.exchange(true, std::memory_order_acq_rel)) task_.Post();
}

bool SocketEventState::OnAcceptReady() {
  assert(SocketEventThread::OnEventThread());
  if (std::optional<bool> rearm = owner_.AcceptOnEventThread()) return *rearm;
  OnReadReady();
  return false;
}

void SocketEventState::OnWriteReady() {
  assert(SocketEventThread::OnEventThread());
  if (!writable_.exchange(true, std::memory_order_acq_rel)) task_.Post();
}

void SocketEventState::OnSocketError(NetErrorCode code) {
  int64_t none = -1;
  if (error_.compare_exchange_strong(none, static_cast<int64_t>(code), std::memory_order_acq_rel)) task_.Post();
}

void SocketEventState::RecordError(NetErrorCode code) {
  int64_t none = -1;
  // A later error never replaces the first.
  error_.compare_exchange_strong(none, static_cast<int64_t>(code), std::memory_order_acq_rel);
  task_.Post();
}

bool SocketEventState::Register() {
  assert(OnNetworkMainThread());
  return SocketEventThread::AddSocket(handle_, this);
}

void SocketEventState::CloseHandle() {
  assert(OnNetworkMainThread());
  if (handle_ >= 0) {
    // No handler runs once this returns, so the descriptor number can go
    // back to the system.
    SocketEventThread::RemoveSocket(handle_);
    close(handle_);
    handle_ = -1;
  }
  CancelEventTask();
}

void SocketEventState::CancelEventTask() {
  if (task_.IsQueued()) task_.GetOwner()->Cancel(&task_);
}

}  // namespace bh
