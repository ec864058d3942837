#pragma once
// A stream over a connected stream that enciphers what its user writes and
// deciphers what arrives, each direction with its own key (RC4 with the
// first 1024 keystream bytes dropped). A direction without a key passes
// bytes unchanged. The keys are given at creation and can be replaced or
// removed through the properties "readkey" and "writekey"; everything else
// passes through. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/DefaultFaces.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "crypto/Rc4.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketEventSink.h"
#include "net/NetIds.h"

namespace bh {

class Rc4Stream : public ObjectImpl<ObjectImplRoot, IStrmSocket, ForwardedProperties> {
 public:
  static constexpr uint32_t kReadKeyId = ids::kReadKey;
  static constexpr uint32_t kWriteKeyId = ids::kWriteKey;

  void* Cast(InterfaceId id) override;

  PackedAddress GetLocalAddress() override { return link_ ? Inner()->GetLocalAddress() : PackedAddress(); }
  PackedAddress GetRemoteAddress() override { return link_ ? Inner()->GetRemoteAddress() : PackedAddress(); }
  void SetUser(IObj* user) override { user_ = CastTo<IStrmSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override {
    if (link_) Inner()->RequestWritable();
  }

  // IProp: the keys' flags ("readkey", "writekey": 0 or 1); other keys are
  // the inner socket's.
  Value Get(const Value& key) override;
  Value Set(const Value& key, Value value) override;

 protected:
  Rc4Stream() : link_(*this, *Self()) {}
  ~Rc4Stream();
  IObj* PropertyTarget() const override { return Inner(); }

 private:
  friend InterfacePtr<IStrmSocket> CreateRc4Stream(InterfacePtr<IStrmSocket>, const std::string&, const std::string&);

  using Sink = SocketEventSink<Rc4Stream, IStrmSocket>;
  friend Sink;

  // The inner stream's events.
  void OnSocketClosed(Sink& link, NetErrorCode code);
  void OnSocketReceived(Sink& link, std::string&& bytes);
  void OnSocketWritable(Sink&) {
    if (user_) user_->OnWritable();
  }
  uint32_t SocketPendingOutput(Sink&) { return user_ ? user_->PendingOutputBytes() : 0; }

  static std::unique_ptr<Rc4Drop1024Stream> Keyed(const std::string& key);
  IStrmSocket* Inner() const { return link_.Socket(); }
  IObj* Self() { return ObjectImplRoot::Identity(); }

  // The stream as the inner socket's user, holding it; its references are
  // the stream's.
  CountedSocketEventSink<Rc4Stream, IStrmSocket> link_;
  IStrmSocketUser* user_ = nullptr;
  std::unique_ptr<Rc4Drop1024Stream> readState_;   // null: unkeyed
  std::unique_ptr<Rc4Drop1024Stream> writeState_;  // null: unkeyed
};

// Main thread. Takes `inner` over; an empty key leaves its direction plain.
InterfacePtr<IStrmSocket> CreateRc4Stream(InterfacePtr<IStrmSocket> inner, const std::string& readKey,
                                          const std::string& writeKey);

}  // namespace bh
