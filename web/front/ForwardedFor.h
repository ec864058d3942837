#pragma once
// The reverse proxy's handler of one request below a prefix of the site's
// forward table: it counts the request, takes the visitor's connection
// over, checks the visitor's right "forward" under the entry's protection,
// then sends the request to the target server along the site's outgoing
// route (TLS for "https") and relays the body and the reply both ways with
// flow control. It destroys itself when the exchange is over.
//
// Main thread only. At most one asynchronous step (protection read, user
// record, access check, connect, TLS) is outstanding; its cancel is the
// pending step, which Destroy calls, so nothing runs after the end.
//
// Failures before the target's reply head reached the visitor (unusable
// target address, failed connect or TLS handshake, the target closing
// early) answer "502 bad gateway"; after it, the visitor's connection is cut
// off. Each direction keeps at most kFlowThreshold bytes plus one read
// before it pauses the connection that fills it; the reading side is always
// resumed once the buffer has been handed on, or when the target asks for
// body bytes that have not come yet. A body without announced length is
// collected whole before it is forwarded, up to MaxBufferedBody() bytes
// (more: "413").
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/client/HttpClientCodec.h"
#include "net/http/client/RequestHead.h"
#include "web/front/IPageHandler.h"
#include "web/WebIds.h"

namespace bh {

struct IHttpResponse;

// The property ids of a proxy request's creation.
inline constexpr uint32_t kProxyTargetKey = HashName("target");
inline constexpr uint32_t kProxySourceKey = HashName("source");
// The sites service's request meter (a TrafficMeter pointer).
using ids::kStOther;

// Finds the forward-table entry of a request target: the longest prefix
// whose rest of the target is empty or begins with "/" or "?". On a match,
// answers true with the "target" (the entry's target and that rest), the
// "source" (the prefix) and the entry's "protection" when it has one.
bool LookUpForward(const PropertyMap& table, std::string_view target, PropertyMap& creation);

class ForwardedFor : public ObjectImpl<PropertyObjectBase, IPageHandler> {
 public:
  static constexpr size_t kFlowThreshold = 262144;
  // The most bytes of a body without announced length that a relay
  // collects (64 MiB unless changed).
  static size_t MaxBufferedBody();
  static void SetMaxBufferedBody(size_t bytes);

  // The most reply bytes any relay of the process has held at once since
  // the last reset: what flow control bounds.
  static size_t ReplyBufferPeak();
  static void ResetReplyBufferPeak();

  void HandleRequest(InterfacePtr<IHttpResponse> response) override;

  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  // Cancels the pending step, finishes the visitor's connection, closes the
  // target's and drops the owner.
  void Destroy(PropertyMap properties) override;

 protected:
  ForwardedFor();
  ~ForwardedFor() override;

 private:
  // The user of the visitor's connection.
  class ClientSide final : public IHTTPRequestSocketUser {
   public:
    explicit ClientSide(ForwardedFor& owner) : owner_(owner) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override;
    void Release() override;
    void OnClosed(NetErrorCode code) override;
    void OnReceived(std::string&& bytes) override;
    void OnWritable() override;
    uint32_t PendingOutputBytes() override;
    void OnEnd(HttpTrailers&& trailers) override;

   private:
    ForwardedFor& owner_;
  };

  // The user of the connection to the target.
  class TargetSide final : public IHTTPClientSocketUser {
   public:
    explicit TargetSide(ForwardedFor& owner) : owner_(owner) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override;
    void Release() override;
    void OnClosed(NetErrorCode code) override;
    void OnData(std::string&& bytes) override;
    void SendBody() override;
    uint32_t PendingBytes() override;
    RequestHead TakeRequestHead() override;
    void OnResponseHead(ResponseHead head) override;
    void OnResponseEnd(PropertyMap trailers) override;

   private:
    ForwardedFor& owner_;
  };

  IObj* Ancestor(int steps);
  void StartAccessCheck();
  void OnAccessResult(uint32_t code);
  void StartForwarding();
  void OnConnected(InterfacePtr<IStrmSocket> stream, bool https, const std::string& host);
  void AttachTarget(InterfacePtr<IStrmSocket> stream);
  // Answers the visitor with a short plain-text reply and ends.
  void AnswerAndEnd(uint32_t status, std::string_view body);
  // A failure of the forwarding: 502 while no reply head went out, else the
  // visitor's connection is cut off.
  void FailForwarding();
  void End();
  void PauseVisitor(bool pause);
  void PauseTarget(bool pause);
  template <class F>
  auto Continuation(F step);

  std::string replyBuffer_;
  bool replyComplete_ = false;
  bool replyHeadSent_ = false;
  HttpTrailers replyTrailers_;
  ClientSide clientSide_{*this};
  TargetSide targetSide_{*this};
  InterfacePtr<IHTTPRequestSocket> client_;
  InterfacePtr<IHTTPClientSocket> target_;
  RequestHead outgoing_;
  bool headGiven_ = false;
  std::string requestBody_;
  HttpRequestHead visitor_;
  uint64_t bodyLength_ = 0;
  std::function<void()> pending_;
  bool bufferMode_ = false;
  bool accessGranted_ = false;
  bool bodyComplete_ = false;
  bool ended_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace bh
