#pragma once
// Turns a pull-style connection (IBufferedSocket) into the push-style stream
// (IStrmSocket) that everything above the sockets speaks: whenever the
// connection is readable the adapter drains it into its user's OnReceived.
// It buffers nothing; every other operation and event is passed through.
#include <cstdint>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/IStrmSocket.h"

namespace bh {

// Main thread. `connection` must not be null. The caller sets the stream's
// user right away.
InterfacePtr<IStrmSocket> WrapObject(InterfacePtr<IBufferedSocket> connection);

class BufferedStreamAdapter : public ObjectImpl<ObjectImplRoot, IStrmSocket, IProp> {
 public:
  void* Cast(InterfaceId id) override;

  // ISocket
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override;
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override { return user_; }
  void Close() override;

  // IStrmSocket
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override;

  // IProp: everything is the connection's.
  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

  bool IsOpen() const noexcept { return static_cast<bool>(connection_); }

 protected:
  BufferedStreamAdapter() : link_(*this) {}
  ~BufferedStreamAdapter();

 private:
  friend InterfacePtr<IStrmSocket> WrapObject(InterfacePtr<IBufferedSocket>);

  // The adapter as the connection's user. Its references are the
  // adapter's, so the connection can hold it like any user.
  class Link final : public IBufferedSocketUser {
   public:
    explicit Link(BufferedStreamAdapter& adapter) : adapter_(adapter) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override { adapter_.Self()->AddRef(); }
    void Release() override { adapter_.Self()->Release(); }
    void OnClosed(NetErrorCode code) override { adapter_.OnConnectionClosed(code); }
    void OnReadable() override { adapter_.OnConnectionReadable(); }
    void OnWritable() override;
    uint32_t PendingOutputBytes() override;

   private:
    BufferedStreamAdapter& adapter_;
  };

  void OnConnectionClosed(NetErrorCode code);
  void OnConnectionReadable();
  IProp* ConnectionProperties() const;
  IObj* Self() { return ObjectImplRoot::Identity(); }

  Link link_;
  InterfacePtr<IBufferedSocket> connection_;
  IStrmSocketUser* user_ = nullptr;
};

}  // namespace bh
