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

namespace bh {

class Rc4Stream : public ObjectImpl<ObjectImplRoot, IStrmSocket, ForwardedProperties> {
 public:
  static constexpr uint32_t kReadKeyId = 0x3DDBA64Au;
  static constexpr uint32_t kWriteKeyId = 0x931647F9u;

  void* Cast(InterfaceId id) override;

  PackedAddress GetLocalAddress() override { return inner_ ? inner_->GetLocalAddress() : PackedAddress(); }
  PackedAddress GetRemoteAddress() override { return inner_ ? inner_->GetRemoteAddress() : PackedAddress(); }
  void SetUser(IObj* user) override { user_ = CastTo<IStrmSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override {
    if (inner_) inner_->RequestWritable();
  }

  // IProp: the keys' flags ("readkey", "writekey": 0 or 1); other keys are
  // the inner socket's.
  Value Get(const Value& key) override;
  Value Set(const Value& key, Value value) override;

 protected:
  Rc4Stream() : link_(*this) {}
  ~Rc4Stream();
  IObj* PropertyTarget() const override { return inner_.Get(); }

 private:
  friend InterfacePtr<IStrmSocket> CreateRc4Stream(InterfacePtr<IStrmSocket>, const std::string&, const std::string&);

  class Link final : public IStrmSocketUser {
   public:
    explicit Link(Rc4Stream& stream) : stream_(stream) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override { stream_.Self()->AddRef(); }
    void Release() override { stream_.Self()->Release(); }
    void OnClosed(NetErrorCode code) override;
    void OnReceived(std::string&& bytes) override;
    void OnWritable() override {
      if (stream_.user_) stream_.user_->OnWritable();
    }
    uint32_t PendingOutputBytes() override { return stream_.user_ ? stream_.user_->PendingOutputBytes() : 0; }

   private:
    Rc4Stream& stream_;
  };

  static std::unique_ptr<Rc4Drop1024Stream> Keyed(const std::string& key);
  IObj* Self() { return ObjectImplRoot::Identity(); }

  Link link_;
  InterfacePtr<IStrmSocket> inner_;
  IStrmSocketUser* user_ = nullptr;
  std::unique_ptr<Rc4Drop1024Stream> readState_;   // null: unkeyed
  std::unique_ptr<Rc4Drop1024Stream> writeState_;  // null: unkeyed
};

// Main thread. Takes `inner` over; an empty key leaves its direction plain.
InterfacePtr<IStrmSocket> CreateRc4Stream(InterfacePtr<IStrmSocket> inner, const std::string& readKey,
                                          const std::string& writeKey);

}  // namespace bh
