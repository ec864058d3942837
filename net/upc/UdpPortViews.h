#pragma once
// Views that make a shared UDP port look like the network core's own
// datagram sockets: UdpPortView is an unconnected socket (any sender, any
// destination; a generic client of the mux), UdpPeerView a connected one
// (one remote endpoint, the key; a peer client). Each view holds one
// reference on the mux and forwards the mux's calls to the user it was given
// (no reference on the user). A datagram the user returns unconsumed goes
// back to the mux for the next client. Main thread only.
#include <cstdint>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/PropertyMap.h"
#include "net/socket/IMessageSocket.h"
#include "net/upc/UdpPortMux.h"

namespace bh {

class UdpPortView : public ObjectImpl<ObjectImplRoot, IMultiPointMessageSocket, IProp> {
 public:
  void* Cast(InterfaceId id) override;
  PackedAddress GetLocalAddress() override { return mux_ ? mux_->GetLocalAddress() : PackedAddress(); }
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override { user_ = user ? CastTo<IMultiPointMessageSocketUser>(user) : nullptr; }
  ISocketUser* GetUser() override { return user_; }
  // Leaves the mux for good; the user hears nothing more.
  void Close() override;
  std::string SendTo(const PackedAddress& to, std::string&& bytes) override;
  void RequestWritable() override;

  // Properties pass through to the shared port's, which are its socket's;
  // a detached view has none.
  Value Get(const Value& key) override { return mux_ ? mux_->Get(key) : Value(); }
  const Value& GetRef(const Value& key) override { return mux_ ? mux_->GetRef(key) : PropertyMap::EmptyValue(); }
  void ForEach(uint32_t argument, const Visitor& visitor) override {
    if (mux_) mux_->ForEach(argument, visitor);
  }
  Value Set(const Value& key, Value value) override { return mux_ ? mux_->Set(key, std::move(value)) : Value(); }
  void OnChanged(const Value&, const Value&, const Value&) override {}

 protected:
  UdpPortView(InterfacePtr<UdpPortMux> mux, uint32_t priority);
  ~UdpPortView() override { Close(); }

 private:
  friend InterfacePtr<IMultiPointMessageSocket> CreateUdpPortView(InterfacePtr<UdpPortMux>, uint32_t);
  class Client final : public IUdpPortClient {
   public:
    explicit Client(UdpPortView& view) : view_(view) {}
    void OnError(NetErrorCode code) override;
    void OnWritable() override;
    std::string OnDatagram(const PackedAddress& from, std::string&& data) override;

   private:
    UdpPortView& view_;
  };
  Client client_{*this};
  InterfacePtr<UdpPortMux> mux_;
  IMultiPointMessageSocketUser* user_ = nullptr;
};

class UdpPeerView : public ObjectImpl<ObjectImplRoot, IMessageSocket, IProp> {
 public:
  void* Cast(InterfaceId id) override;
  PackedAddress GetLocalAddress() override { return mux_ ? mux_->GetLocalAddress() : PackedAddress(); }
  PackedAddress GetRemoteAddress() override { return key_; }
  void SetUser(IObj* user) override { user_ = user ? CastTo<IMessageSocketUser>(user) : nullptr; }
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override;

  // Properties pass through to the shared port's, which are its socket's;
  // a detached view has none.
  Value Get(const Value& key) override { return mux_ ? mux_->Get(key) : Value(); }
  const Value& GetRef(const Value& key) override { return mux_ ? mux_->GetRef(key) : PropertyMap::EmptyValue(); }
  void ForEach(uint32_t argument, const Visitor& visitor) override {
    if (mux_) mux_->ForEach(argument, visitor);
  }
  Value Set(const Value& key, Value value) override { return mux_ ? mux_->Set(key, std::move(value)) : Value(); }
  void OnChanged(const Value&, const Value&, const Value&) override {}

 protected:
  UdpPeerView(InterfacePtr<UdpPortMux> mux, PackedAddress key, uint32_t priority);
  ~UdpPeerView() override { Close(); }

 private:
  friend InterfacePtr<IMessageSocket> CreateUdpPeerView(InterfacePtr<UdpPortMux>, const PackedAddress&, uint32_t);
  class Client final : public IUdpPortClient {
   public:
    explicit Client(UdpPeerView& view) : view_(view) {}
    void OnError(NetErrorCode code) override;
    void OnWritable() override;
    std::string OnDatagram(const PackedAddress& from, std::string&& data) override;

   private:
    UdpPeerView& view_;
  };
  PackedAddress key_;
  Client client_{*this};
  InterfacePtr<UdpPortMux> mux_;
  IMessageSocketUser* user_ = nullptr;
};

// Each returns the view with one reference; the view registers at once and
// is queued for a first OnWritable.
InterfacePtr<IMultiPointMessageSocket> CreateUdpPortView(InterfacePtr<UdpPortMux> mux, uint32_t priority);
InterfacePtr<IMessageSocket> CreateUdpPeerView(InterfacePtr<UdpPortMux> mux, const PackedAddress& key,
                                               uint32_t priority);

}  // namespace bh
