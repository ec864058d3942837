#include "net/stream/ReadGateSocket.h"

#include <cassert>

#include "core/app/MainLoopQueue.h"
#include "core/lifetime/RefCounted.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"

namespace bh {

InterfacePtr<IBufferedSocket> ReadGateSocket::Create(InterfacePtr<IBufferedSocket> inner) {
  assert(OnNetworkMainThread());
  auto* gate = new RefCounted<ReadGateSocket>();
  InterfacePtr<IBufferedSocket> result(static_cast<IBufferedSocket*>(gate));
  gate->link_.Attach(std::move(inner));
  return result;
}

ReadGateSocket::ReadGateSocket() : link_(*this, *Self()), renotify_(*this, &GetNetworkTaskQueue()) {}

ReadGateSocket::~ReadGateSocket() {
  CancelRenotify();
  link_.Detach();
}

void* ReadGateSocket::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IBufferedSocket*>(this));
  return ObjectImpl::Cast(id);
}

void ReadGateSocket::OnSocketReadable(Sink&) {
  if (!paused_ && user_) user_->OnReadable();
}

void ReadGateSocket::OnSocketWritable(Sink&) {
  if (user_) user_->OnWritable();
}

uint32_t ReadGateSocket::SocketPendingOutput(Sink&) { return user_ ? user_->PendingOutputBytes() : 0; }

PackedAddress ReadGateSocket::GetLocalAddress() { return link_ ? Inner()->GetLocalAddress() : PackedAddress(); }
PackedAddress ReadGateSocket::GetRemoteAddress() { return link_ ? Inner()->GetRemoteAddress() : PackedAddress(); }

void ReadGateSocket::SetUser(IObj* user) {
  IBufferedSocketUser* next = CastTo<IBufferedSocketUser>(user);
  if (next != user_) user_ = next;
}

void ReadGateSocket::Close() {
  CancelRenotify();
  link_.Detach();
  user_ = nullptr;
}

void ReadGateSocket::OnSocketClosed(Sink&, NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  CancelRenotify();
  InterfacePtr<IBufferedSocket> inner = link_.Drop();
  if (IBufferedSocketUser* user = std::exchange(user_, nullptr)) user->OnClosed(code);
}

std::string ReadGateSocket::Receive(uint32_t limit) {
  if (paused_ || !link_) return {};
  if (slice_ >= limit) return Inner()->Receive(limit);
  std::string bytes = Inner()->Receive(slice_);
  // A full slice may leave more waiting: the reader hears of it on the next
  // turn. (An empty answer means nothing waits, even with a slice of 0.)
  if (!bytes.empty() && bytes.size() >= slice_) PostRenotify();
  return bytes;
}

std::string ReadGateSocket::Send(std::string&& bytes, uint32_t limit) {
  if (!link_) return std::move(bytes);
  return Inner()->Send(std::move(bytes), limit);
}

void ReadGateSocket::RequestWritable() {
  if (link_) Inner()->RequestWritable();
}

uint32_t ReadGateSocket::BytesAvailable() { return paused_ || !link_ ? 0 : Inner()->BytesAvailable(); }
uint32_t ReadGateSocket::SendChunkSize() { return link_ ? Inner()->SendChunkSize() : 0; }

void ReadGateSocket::SetReceiveBufferSize(uint32_t size) {
  if (link_) Inner()->SetReceiveBufferSize(size);
}

void ReadGateSocket::SetSendBufferSize(uint32_t size) {
  if (link_) Inner()->SetSendBufferSize(size);
}

uint32_t ReadGateSocket::GetReceiveBufferSize() { return link_ ? Inner()->GetReceiveBufferSize() : 0; }
uint32_t ReadGateSocket::GetSendBufferSize() { return link_ ? Inner()->GetSendBufferSize() : 0; }

void ReadGateSocket::Renotify() {
  // Runs after the task left its queue: a new one may be posted from here.
  InterfacePtr<IObj> hold(Self());
  if (!paused_ && user_) user_->OnReadable();
}

void ReadGateSocket::PostRenotify() {
  if (!renotify_.IsQueued()) renotify_.Post();
}

void ReadGateSocket::CancelRenotify() {
  if (renotify_.IsQueued()) renotify_.GetOwner()->Cancel(&renotify_);
}

Value ReadGateSocket::Get(const Value& key) {
  if (key == kReadPausedPropertyId) return Value(int32_t(paused_ ? 1 : 0));
  if (key == kReadSlicePropertyId) return Value(slice_);
  return ForwardedProperties::Get(key);
}

Value ReadGateSocket::Set(const Value& key, Value value) {
  if (key == kReadSlicePropertyId) {
    const uint32_t former = slice_;
    slice_ = ValueLow32(value);
    return Value(former);
  }
  if (key == kReadPausedPropertyId) {
    const bool former = paused_;
    paused_ = value.IsTrue();
    if (paused_) {
      CancelRenotify();
    } else if (former) {
      // A reader held back learns on the next turn that it may read.
      PostRenotify();
    }
    return Value(int32_t(former ? 1 : 0));
  }
  return ForwardedProperties::Set(key, std::move(value));
}

}  // namespace bh
