#pragma once
// A connection of the test's own behind IBufferedSocket: it hands out bytes
// the test puts in, in the pieces the test chooses, records what is asked of
// it, and lets the test raise its user's events.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/PropertyMap.h"
#include "net/socket/IBufferedSocket.h"

namespace bh::test {

class FakeConnection : public ObjectImpl<ObjectImplRoot, IBufferedSocket, IProp> {
 public:
  static constexpr uint32_t kOwnKey = 0x1234u;

  static InterfacePtr<IBufferedSocket> Make(FakeConnection** raw = nullptr) {
    auto* made = new RefCounted<FakeConnection>();
    if (raw) *raw = made;
    return InterfacePtr<IBufferedSocket>(static_cast<IBufferedSocket*>(made));
  }

  void* Cast(InterfaceId id) override {
    if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IBufferedSocket*>(this));
    return ObjectImpl::Cast(id);
  }

  PackedAddress GetLocalAddress() override { return "local-"; }
  PackedAddress GetRemoteAddress() override { return "remote"; }
  void SetUser(IObj* user) override { user_ = CastTo<IBufferedSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override {
    ++closes;
    user_ = nullptr;
  }

  // Hands out the front piece, cut to the limit.
  std::string Receive(uint32_t limit) override {
    limits.push_back(limit);
    if (pieces.empty()) return {};
    std::string& front = pieces.front();
    const size_t n = std::min<size_t>(limit, front.size());
    std::string bytes = front.substr(0, n);
    front.erase(0, n);
    if (front.empty()) pieces.pop_front();
    return bytes;
  }
  std::string Send(std::string&& bytes, uint32_t limit) override {
    const size_t n = std::min<size_t>({bytes.size(), limit, sendRoom});
    sent += bytes.substr(0, n);
    sendRoom -= n;
    return bytes.substr(n);
  }
  void RequestWritable() override { ++writableRequests; }
  uint32_t BytesAvailable() override {
    size_t total = 0;
    for (const std::string& p : pieces) total += p.size();
    return uint32_t(total);
  }
  uint32_t SendChunkSize() override { return chunkSize; }
  void SetReceiveBufferSize(uint32_t size) override { receiveBuffer = size; }
  void SetSendBufferSize(uint32_t size) override { sendBuffer = size; }
  uint32_t GetReceiveBufferSize() override { return receiveBuffer; }
  uint32_t GetSendBufferSize() override { return sendBuffer; }

  Value Get(const Value& key) override { return key == kOwnKey ? own : Value(); }
  const Value& GetRef(const Value& key) override { return key == kOwnKey ? own : PropertyMap::EmptyValue(); }
  void ForEach(uint32_t, const Visitor& visitor) override {
    if (!own.IsEmpty()) visitor(Value(kOwnKey), own);
  }
  Value Set(const Value& key, Value value) override {
    if (!(key == kOwnKey)) return Value();
    own.Swap(value);
    return value;
  }
  void OnChanged(const Value&, const Value&, const Value&) override {}

  // Events towards the user.
  void RaiseReadable() {
    if (user_) user_->OnReadable();
  }
  void RaiseWritable() {
    if (user_) user_->OnWritable();
  }
  void RaiseClosed(NetErrorCode code) {
    if (IBufferedSocketUser* user = std::exchange(user_, nullptr)) user->OnClosed(code);
  }
  uint32_t AskPendingOutput() { return user_ ? user_->PendingOutputBytes() : 0; }
  IBufferedSocketUser* User() const { return user_; }

  std::deque<std::string> pieces;
  std::vector<uint32_t> limits;
  std::string sent;
  size_t sendRoom = size_t(-1);
  uint32_t chunkSize = 3000;
  int closes = 0;
  int writableRequests = 0;
  uint32_t receiveBuffer = 0;
  uint32_t sendBuffer = 0;
  Value own;

 protected:
  FakeConnection() = default;

 private:
  IBufferedSocketUser* user_ = nullptr;
};

}  // namespace bh::test
