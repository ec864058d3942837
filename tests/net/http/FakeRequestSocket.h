#pragma once
// A request connection of the test's own: it records the reply operations
// asked of it as a log ("reply:413 v0 len-1 body=...", "end", "finish",
// "continue", "close", "suspend:1"), keeps its user, and lets the test
// raise the user's events.
#include <string>
#include <vector>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/PropertyMap.h"
#include "net/http/IHTTPRequestSocket.h"

namespace bh::test {

class FakeRequestSocket : public ObjectImpl<ObjectImplRoot, IHTTPRequestSocket, IProp> {
 public:
  static InterfacePtr<IHTTPRequestSocket> Make(FakeRequestSocket** raw) {
    auto* made = new RefCounted<FakeRequestSocket>();
    *raw = made;
    return InterfacePtr<IHTTPRequestSocket>(static_cast<IHTTPRequestSocket*>(made));
  }

  void* Cast(InterfaceId id) override {
    if (id == ISocket::kId) return static_cast<ISocket*>(this);
    if (id == IStrmSocket::kId) return static_cast<IStrmSocket*>(this);
    return ObjectImpl::Cast(id);
  }

  // Like a real connection, an ended one has no addresses any more.
  PackedAddress GetLocalAddress() override {
    return ended ? PackedAddress() : PackAddress(std::string("\x7f\0\0\x01", 4), 80);
  }
  PackedAddress GetRemoteAddress() override { return PackAddress(std::string("\x7f\0\0\x02", 4), 4321); }
  void SetUser(IObj* user) override { user_ = CastTo<IHTTPRequestSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override {
    Note("close");
    ended = true;
    user_ = nullptr;
  }
  std::string Send(std::string&& bytes) override {
    Note("write:" + bytes);
    return {};
  }
  void RequestWritable() override {}

  void FinishReply() override {
    Note("finish");
    user_ = nullptr;
  }
  void Send100Continue() override { Note("continue"); }
  void SendReply(HttpReplyHead head, std::string body) override {
    Note("reply:" + std::to_string(head.status) + " v" + std::to_string(head.version) + " len" +
         std::to_string(head.contentLength) + " body=" + body);
    lastHead = std::move(head);
  }
  void EndReply(const HttpTrailers&) override { Note("end"); }
  HttpSuccessorHandler SetSuccessorHandler(HttpSuccessorHandler handler) override { return handler; }
  HttpCloseHandler SetCloseHandler(HttpCloseHandler handler) override { return handler; }
  void SetForwardedAddress(const PackedAddress&) override {}
  void Abort() override { Note("abort"); }

  Value Get(const Value&) override { return Value(); }
  const Value& GetRef(const Value&) override { return PropertyMap::EmptyValue(); }
  void ForEach(uint32_t, const Visitor&) override {}
  Value Set(const Value& key, Value value) override {
    if (key == Value(httpprop::kReadSuspend)) Note("suspend:" + std::to_string(value.ToInt32Or(-1)));
    return Value();
  }
  void OnChanged(const Value&, const Value&, const Value&) override {}

  IHTTPRequestSocketUser* User() const { return user_; }
  std::string Joined() const {
    std::string all;
    for (const std::string& e : log) all += (all.empty() ? "" : " ") + e;
    return all;
  }
  void Note(const std::string& what) { log.push_back(what); }

  std::vector<std::string> log;
  HttpReplyHead lastHead;
  bool ended = false;

 private:
  IHTTPRequestSocketUser* user_ = nullptr;
};

}  // namespace bh::test
