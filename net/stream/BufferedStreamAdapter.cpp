#include "net/stream/BufferedStreamAdapter.h"

#include <cassert>

#include "core/lifetime/RefCounted.h"
#include "net/NetworkLoop.h"

namespace bh {

InterfacePtr<IStrmSocket> WrapObject(InterfacePtr<IBufferedSocket> connection) {
  assert(OnNetworkMainThread());
  auto* adapter = new RefCounted<BufferedStreamAdapter>();
  InterfacePtr<IStrmSocket> result(static_cast<IStrmSocket*>(adapter));
  adapter->link_.Attach(std::move(connection));
  return result;
}

BufferedStreamAdapter::~BufferedStreamAdapter() { link_.Detach(); }

void* BufferedStreamAdapter::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IStrmSocket*>(this));
  return ObjectImpl::Cast(id);
}

void BufferedStreamAdapter::OnSocketWritable(Sink&) {
  if (user_) user_->OnWritable();
}

uint32_t BufferedStreamAdapter::SocketPendingOutput(Sink&) {
  return user_ ? user_->PendingOutputBytes() : 0;
}

PackedAddress BufferedStreamAdapter::GetLocalAddress() {
  return link_ ? link_.Socket()->GetLocalAddress() : PackedAddress();
}

PackedAddress BufferedStreamAdapter::GetRemoteAddress() {
  return link_ ? link_.Socket()->GetRemoteAddress() : PackedAddress();
}

void BufferedStreamAdapter::SetUser(IObj* user) {
  IStrmSocketUser* next = CastTo<IStrmSocketUser>(user);
  if (next != user_) user_ = next;
}

void BufferedStreamAdapter::Close() {
  link_.Detach();
  user_ = nullptr;
}

std::string BufferedStreamAdapter::Send(std::string&& bytes) {
  if (!link_) return std::move(bytes);
  return link_.Socket()->Send(std::move(bytes), 0xFFFFFFFFu);
}

void BufferedStreamAdapter::RequestWritable() {
  if (link_) link_.Socket()->RequestWritable();
}

void BufferedStreamAdapter::OnSocketClosed(Sink&, NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  InterfacePtr<IBufferedSocket> connection = link_.Drop();
  if (IStrmSocketUser* user = std::exchange(user_, nullptr)) user->OnClosed(code);
}

void BufferedStreamAdapter::OnSocketReadable(Sink&) {
  // The user may drop its references while it is handed data.
  InterfacePtr<IObj> hold(Self());
  // Without a user the bytes stay in the connection rather than be lost.
  while (link_ && user_) {
    std::string bytes = link_.Socket()->Receive(0xFFFFFFFFu);
    if (bytes.empty()) break;
    user_->OnReceived(std::move(bytes));
  }
}

}  // namespace bh
