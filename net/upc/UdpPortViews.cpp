#include "net/upc/UdpPortViews.h"

#include "core/lifetime/RefCounted.h"

namespace bh {

InterfacePtr<IMultiPointMessageSocket> CreateUdpPortView(InterfacePtr<UdpPortMux> mux, uint32_t priority) {
  return InterfacePtr<IMultiPointMessageSocket>(new RefCounted<UdpPortView>(std::move(mux), priority));
}

InterfacePtr<IMessageSocket> CreateUdpPeerView(InterfacePtr<UdpPortMux> mux, const PackedAddress& key,
                                               uint32_t priority) {
  return InterfacePtr<IMessageSocket>(new RefCounted<UdpPeerView>(std::move(mux), key, priority));
}

UdpPortView::UdpPortView(InterfacePtr<UdpPortMux> mux, uint32_t priority) : mux_(std::move(mux)) {
  if (mux_) mux_->AddClient(&client_, priority);
}

void* UdpPortView::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(this);
  return ObjectImpl::Cast(id);
}

void UdpPortView::Close() {
  user_ = nullptr;
  if (!mux_) return;
  InterfacePtr<UdpPortMux> mux = std::move(mux_);
  mux->RemoveClient(&client_);
}

std::string UdpPortView::SendTo(const PackedAddress& to, std::string&& bytes) {
  if (!mux_) return {};
  return mux_->SendTo(&client_, to, std::move(bytes));
}

void UdpPortView::RequestWritable() {
  if (mux_) mux_->RequestWritable(&client_);
}

void UdpPortView::Client::OnError(NetErrorCode code) {
  // The user may drop the last reference on the view while it is told.
  InterfacePtr<IObj> hold(static_cast<IMultiPointMessageSocket*>(&view_));
  InterfacePtr<UdpPortMux> mux = std::move(view_.mux_);
  IMultiPointMessageSocketUser* user = std::exchange(view_.user_, nullptr);
  if (user) user->OnClosed(code);
}

void UdpPortView::Client::OnWritable() {
  if (view_.user_) view_.user_->OnWritable();
}

std::string UdpPortView::Client::OnDatagram(const PackedAddress& from, std::string&& data) {
  if (!view_.user_) return std::move(data);
  return view_.user_->OnMessage(from, std::move(data));
}

UdpPeerView::UdpPeerView(InterfacePtr<UdpPortMux> mux, PackedAddress key, uint32_t priority)
    : key_(std::move(key)), mux_(std::move(mux)) {
  if (mux_) mux_->AddPeerClient(&client_, key_, priority);
}

void* UdpPeerView::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(this);
  return ObjectImpl::Cast(id);
}

void UdpPeerView::Close() {
  user_ = nullptr;
  if (!mux_) return;
  InterfacePtr<UdpPortMux> mux = std::move(mux_);
  mux->RemoveClient(&client_);
}

std::string UdpPeerView::Send(std::string&& bytes) {
  if (!mux_) return {};
  return mux_->SendTo(&client_, key_, std::move(bytes));
}

void UdpPeerView::RequestWritable() {
  if (mux_) mux_->RequestWritable(&client_);
}

void UdpPeerView::Client::OnError(NetErrorCode code) {
  InterfacePtr<IObj> hold(static_cast<IMessageSocket*>(&view_));
  InterfacePtr<UdpPortMux> mux = std::move(view_.mux_);
  IMessageSocketUser* user = std::exchange(view_.user_, nullptr);
  if (user) user->OnClosed(code);
}

void UdpPeerView::Client::OnWritable() {
  if (view_.user_) view_.user_->OnWritable();
}

std::string UdpPeerView::Client::OnDatagram(const PackedAddress&, std::string&& data) {
  if (!view_.user_) return std::move(data);
  return view_.user_->OnMessage(std::move(data));
}

}  // namespace bh
