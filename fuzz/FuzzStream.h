#pragma once
// A stream under the layer a fuzz target drives: it takes whatever is sent
// and lets the target feed received bytes to its user.
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IStrmSocket.h"

namespace bh {

class FuzzStream : public ObjectImpl<ObjectImplRoot, IStrmSocket> {
 public:
  void* Cast(InterfaceId id) override {
    if (id == ISocket::kId) return static_cast<IStrmSocket*>(this);
    return ObjectImpl::Cast(id);
  }
  PackedAddress GetLocalAddress() override { return {}; }
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override { user_ = CastTo<IStrmSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override { user_ = nullptr; }
  std::string Send(std::string&&) override { return {}; }
  void RequestWritable() override {}

  IStrmSocketUser* user_ = nullptr;
};

}  // namespace bh
