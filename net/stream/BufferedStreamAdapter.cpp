#include "net/stream/BufferedStreamAdapter.h"

#include <cassert>

#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "net/NetworkLoop.h"

namespace bh {

InterfacePtr<IStrmSocket> WrapObject(InterfacePtr<IBufferedSocket> connection) {
  assert(OnNetworkMainThread());
  auto* adapter = new RefCounted<BufferedStreamAdapter>();
  InterfacePtr<IStrmSocket> result(static_cast<IStrmSocket*>(adapter));
  adapter->connection_ = std::move(connection);
  if (adapter->connection_) adapter->connection_->SetUser(&adapter->link_);
  return result;
}

BufferedStreamAdapter::~BufferedStreamAdapter() {
  if (connection_) {
    InterfacePtr<IBufferedSocket> connection = std::move(connection_);
    connection_ = nullptr;
    connection->Close();
  }
}

void* BufferedStreamAdapter::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IStrmSocket*>(this));
  return ObjectImpl::Cast(id);
}

void* BufferedStreamAdapter::Link::Cast(InterfaceId id) {
  if (id == ISocketUser::kId || id == IBufferedSocketUser::kId || id == IObj::kId) {
    return static_cast<IBufferedSocketUser*>(this);
  }
  return nullptr;
}

void BufferedStreamAdapter::Link::OnWritable() {
  if (adapter_.user_) adapter_.user_->OnWritable();
}

uint32_t BufferedStreamAdapter::Link::PendingOutputBytes() {
  return adapter_.user_ ? adapter_.user_->PendingOutputBytes() : 0;
}

PackedAddress BufferedStreamAdapter::GetLocalAddress() {
  return connection_ ? connection_->GetLocalAddress() : PackedAddress();
}

PackedAddress BufferedStreamAdapter::GetRemoteAddress() {
  return connection_ ? connection_->GetRemoteAddress() : PackedAddress();
}

void BufferedStreamAdapter::SetUser(IObj* user) {
  IStrmSocketUser* next = CastTo<IStrmSocketUser>(user);
  if (next != user_) user_ = next;
}

void BufferedStreamAdapter::Close() {
  if (connection_) {
    InterfacePtr<IBufferedSocket> connection = std::move(connection_);
    connection_ = nullptr;
    connection->Close();
  }
  user_ = nullptr;
}

std::string BufferedStreamAdapter::Send(std::string&& bytes) {
  if (!connection_) return std::move(bytes);
  return connection_->Send(std::move(bytes), 0xFFFFFFFFu);
}

void BufferedStreamAdapter::RequestWritable() {
  if (connection_) connection_->RequestWritable();
}

void BufferedStreamAdapter::OnConnectionClosed(NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  InterfacePtr<IBufferedSocket> connection = std::move(connection_);
  connection_ = nullptr;
  if (IStrmSocketUser* user = std::exchange(user_, nullptr)) user->OnClosed(code);
}

void BufferedStreamAdapter::OnConnectionReadable() {
  // The user may drop its references while it is handed data.
  InterfacePtr<IObj> hold(Self());
  // Without a user the bytes stay in the connection rather than be lost.
  while (connection_ && user_) {
    std::string bytes = connection_->Receive(0xFFFFFFFFu);
    if (bytes.empty()) break;
    user_->OnReceived(std::move(bytes));
  }
}

IProp* BufferedStreamAdapter::ConnectionProperties() const { return CastTo<IProp>(connection_.Get()); }

Value BufferedStreamAdapter::Get(const Value& key) {
  IProp* properties = ConnectionProperties();
  return properties ? properties->Get(key) : Value();
}

const Value& BufferedStreamAdapter::GetRef(const Value& key) {
  IProp* properties = ConnectionProperties();
  return properties ? properties->GetRef(key) : PropertyMap::EmptyValue();
}

void BufferedStreamAdapter::ForEach(uint32_t argument, const Visitor& visitor) {
  if (IProp* properties = ConnectionProperties()) properties->ForEach(argument, visitor);
}

Value BufferedStreamAdapter::Set(const Value& key, Value value) {
  IProp* properties = ConnectionProperties();
  return properties ? properties->Set(key, std::move(value)) : Value();
}

}  // namespace bh
