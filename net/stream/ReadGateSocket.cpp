#include "net/stream/ReadGateSocket.h"

#include <cassert>

#include "core/app/MainLoopQueue.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"

namespace bh {

InterfacePtr<IBufferedSocket> ReadGateSocket::Create(InterfacePtr<IBufferedSocket> inner) {
  assert(OnNetworkMainThread());
  auto* gate = new RefCounted<ReadGateSocket>();
  InterfacePtr<IBufferedSocket> result(static_cast<IBufferedSocket*>(gate));
  gate->inner_ = std::move(inner);
  if (gate->inner_) gate->inner_->SetUser(&gate->link_);
  return result;
}

ReadGateSocket::ReadGateSocket() : link_(*this), renotify_(*this, &GetNetworkTaskQueue()) {}

ReadGateSocket::~ReadGateSocket() {
  CancelRenotify();
  if (inner_) {
    InterfacePtr<IBufferedSocket> inner = std::move(inner_);
    inner_ = nullptr;
    inner->Close();
  }
}

void* ReadGateSocket::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IBufferedSocket*>(this));
  return ObjectImpl::Cast(id);
}

void* ReadGateSocket::Link::Cast(InterfaceId id) {
  if (id == ISocketUser::kId || id == IBufferedSocketUser::kId || id == IObj::kId) {
    return static_cast<IBufferedSocketUser*>(this);
  }
  return nullptr;
}

void ReadGateSocket::Link::OnReadable() {
  if (!gate_.paused_ && gate_.user_) gate_.user_->OnReadable();
}

void ReadGateSocket::Link::OnWritable() {
  if (gate_.user_) gate_.user_->OnWritable();
}

uint32_t ReadGateSocket::Link::PendingOutputBytes() { return gate_.user_ ? gate_.user_->PendingOutputBytes() : 0; }

PackedAddress ReadGateSocket::GetLocalAddress() { return inner_ ? inner_->GetLocalAddress() : PackedAddress(); }
PackedAddress ReadGateSocket::GetRemoteAddress() { return inner_ ? inner_->GetRemoteAddress() : PackedAddress(); }

void ReadGateSocket::SetUser(IObj* user) {
  IBufferedSocketUser* next = CastTo<IBufferedSocketUser>(user);
  if (next != user_) user_ = next;
}

void ReadGateSocket::Close() {
  CancelRenotify();
  if (inner_) {
    InterfacePtr<IBufferedSocket> inner = std::move(inner_);
    inner_ = nullptr;
    inner->Close();
  }
  user_ = nullptr;
}

void ReadGateSocket::OnInnerClosed(NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  CancelRenotify();
  InterfacePtr<IBufferedSocket> inner = std::move(inner_);
  inner_ = nullptr;
  if (IBufferedSocketUser* user = std::exchange(user_, nullptr)) user->OnClosed(code);
}

std::string ReadGateSocket::Receive(uint32_t limit) {
  if (paused_ || !inner_) return {};
  if (slice_ >= limit) return inner_->Receive(limit);
  std::string bytes = inner_->Receive(slice_);
  // A full slice may leave more waiting: the reader hears of it on the next
  // turn. (An empty answer means nothing waits, even with a slice of 0.)
  if (!bytes.empty() && bytes.size() >= slice_) PostRenotify();
  return bytes;
}

std::string ReadGateSocket::Send(std::string&& bytes, uint32_t limit) {
  if (!inner_) return std::move(bytes);
  return inner_->Send(std::move(bytes), limit);
}

void ReadGateSocket::RequestWritable() {
  if (inner_) inner_->RequestWritable();
}

uint32_t ReadGateSocket::BytesAvailable() { return paused_ || !inner_ ? 0 : inner_->BytesAvailable(); }
uint32_t ReadGateSocket::SendChunkSize() { return inner_ ? inner_->SendChunkSize() : 0; }

void ReadGateSocket::SetReceiveBufferSize(uint32_t size) {
  if (inner_) inner_->SetReceiveBufferSize(size);
}

void ReadGateSocket::SetSendBufferSize(uint32_t size) {
  if (inner_) inner_->SetSendBufferSize(size);
}

uint32_t ReadGateSocket::GetReceiveBufferSize() { return inner_ ? inner_->GetReceiveBufferSize() : 0; }
uint32_t ReadGateSocket::GetSendBufferSize() { return inner_ ? inner_->GetSendBufferSize() : 0; }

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

IProp* ReadGateSocket::InnerProperties() const { return CastTo<IProp>(inner_.Get()); }

Value ReadGateSocket::Get(const Value& key) {
  if (key == kReadPausedPropertyId) return Value(int32_t(paused_ ? 1 : 0));
  if (key == kReadSlicePropertyId) return Value(slice_);
  IProp* properties = InnerProperties();
  return properties ? properties->Get(key) : Value();
}

const Value& ReadGateSocket::GetRef(const Value& key) {
  IProp* properties = InnerProperties();
  return properties ? properties->GetRef(key) : PropertyMap::EmptyValue();
}

void ReadGateSocket::ForEach(uint32_t argument, const Visitor& visitor) {
  if (IProp* properties = InnerProperties()) properties->ForEach(argument, visitor);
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
  IProp* properties = InnerProperties();
  return properties ? properties->Set(key, std::move(value)) : Value();
}

}  // namespace bh
