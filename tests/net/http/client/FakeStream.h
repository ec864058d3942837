#pragma once
// A stream for the layers above sockets: it records what is sent and lets
// the test feed received bytes to its user.
#include <algorithm>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IStrmSocket.h"

namespace bh::test {

class FakeStream : public ObjectImpl<ObjectImplRoot, IStrmSocket> {
 public:
  void* Cast(InterfaceId id) override {
    if (id == ISocket::kId) return static_cast<IStrmSocket*>(this);
    return ObjectImpl::Cast(id);
  }
  PackedAddress GetLocalAddress() override { return local; }
  PackedAddress GetRemoteAddress() override { return remote; }
  void SetUser(IObj* user) override { user_ = CastTo<IStrmSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override {
    closed = true;
    ++closes;
  }
  std::string Send(std::string&& bytes) override {
    const size_t take = std::min(bytes.size(), acceptLimit);
    sent += bytes.substr(0, take);
    acceptLimit -= take;
    return bytes.substr(take);
  }
  void RequestWritable() override { ++writableRequests; }

  IStrmSocketUser* user_ = nullptr;
  std::string sent;
  size_t acceptLimit = ~size_t{0};  // bytes Send still takes
  bool closed = false;
  int closes = 0;
  PackedAddress local;
  PackedAddress remote;
  int writableRequests = 0;
};

}  // namespace bh::test
